/*
 * Runs user requests and external programs. _runCommand splits a request into machine fields and a
 * command, replaces bracketed placeholders with variable values or answers from folder and file
 * choosers, echoes the command, and passes "machines,command" to a runner, _runLocal by default. A
 * FILES placeholder makes it call the runner once per chosen file. Child output goes to the
 * console, to a caller's sink or to a file; startDetached spawns programs without waiting and
 * reaps them on a thread. ChunkReader hands out a file in pieces cut after line ends. Stack marks
 * free the temporary Str values made along the way.
 */
#include "publish/runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "publish/process.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/format.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "runtime/workdir.h"
#include "services/choose.h"
#include "services/errors.h"
#include "services/files.h"
#include "services/folders.h"
#include "services/ui.h"

extern char** environ;

namespace wl {
namespace {

// The file being run is pushed here before each per-file run of a FILES request and popped after
// it.
constexpr int kResultTable = 30;  // the chosen file's name while its run goes on
constexpr const char* kPlinkLog = "plink.log";

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(_rtPath(path).c_str(), &st) == 0;
}

// Appends bytes to file, creating it when missing.
[[nodiscard]] Code appendFile(const char* file, std::string_view bytes) {
  // The file is opened and closed for each piece, with O_APPEND so each piece lands at the end. A
  // short write counts as kErrFileIo.
  int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return _errorDetail(kErrDenied, Str::of(file));
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  return ok ? kOk : _errorDetail(kErrFileIo, Str::of(file));
}

// A placeholder of the request: [NAME] of a variable or a FOLDER/FILE/FILES chooser.
struct Placeholder {
  // at and length cover the brackets too, so replacing that span removes them.
  std::size_t at = 0, length = 0;
  std::string kind;     // "FOLDER", "FILE", "FILES" or "" for a variable
  std::string name;     // the bracketed text
  std::string initial;  // the default after the dot
};

bool isChooser(const std::string& word, std::string* kind, std::string* initial) {
  // A chooser word is its kind, a dot, then the default. For example "FILE.notes.txt" gives kind
  // "FILE" and initial "notes.txt"; "FOLDER" without a dot is not a chooser.
  for (const char* k : {"FOLDER.", "FILES.", "FILE."}) {
    std::string_view p = k;
    if (word.compare(0, p.size(), p) == 0) {
      *kind = std::string(p.substr(0, p.size() - 1));
      *initial = word.substr(p.size());
      return true;
    }
  }
  return false;
}

// The placeholders of text, in order. A bracketed word that names no
// variable (a shell test such as "[ -f x ]", a glob) stays as it is.
std::vector<Placeholder> placeholders(std::string_view text) {
  std::vector<Placeholder> found;
  // After a placeholder is taken, the search resumes past its "]". After a skipped one it resumes
  // just after its "[", so in "[[X]" the inner "[X]" is still found.
  for (std::size_t open = text.find('['); open != text.npos; open = text.find('[', open + 1)) {
    std::size_t close = text.find(']', open + 1);
    if (close == text.npos) break;
    Placeholder p{open, close - open + 1, "", std::string(text.substr(open + 1, close - open - 1)), ""};
    // Empty names and names holding a space, a tab or "[" are shell syntax, such as "[ -f x ]",
    // and are left as they are.
    if (p.name.empty() || p.name.find_first_of(" \t[") != std::string::npos) continue;
    // A word that is neither a chooser nor a known variable, such as a glob "[ab]", is left as
    // written.
    if (!isChooser(p.name, &p.kind, &p.initial) && _varFind(Str::of(p.name)).slot == kNoSlot)
      continue;
    found.push_back(std::move(p));
    open = close;
  }
  return found;
}

// True when line is key's entry: the key, a tab, the answer.
bool isEntry(std::string_view line, const std::string& key) {
  // The key must be followed by a tab, so key "A" does not match a line for "AB". "A\t" with an
  // empty answer still matches.
  return line.size() > key.size() && line.starts_with(key) && line[key.size()] == '\t';
}

// The remembered answer of a chooser placeholder ("" when none).
std::string remembered(const std::string& key) {
  Mark m = _stackMark();
  Str all = _userFileRead(Str::of(kUserEntriesFile));
  std::string value;
  if (all.ok()) {
    // When a key appears more than once, the last line wins.
    _runEachLine(all.view(), [&](std::string_view line) {
      if (isEntry(line, key)) value = std::string(line.substr(key.size() + 1));
    });
  }
  _stackRelease(m);
  return value;
}

void remember(const std::string& key, const std::string& value) {
  Mark m = _stackMark();
  // The entries file is rewritten without the key's old lines, and the new entry goes at the end,
  // with CRLF line ends.
  Str all = _userFileRead(Str::of(kUserEntriesFile));
  std::string kept;
  if (all.ok()) {
    _runEachLine(all.view(), [&](std::string_view line) {
      if (!isEntry(line, key)) kept.append(line).append("\r\n");
    });
  }
  kept += key + "\t" + value + "\r\n";
  (void)_userFileWrite(Str::of(kUserEntriesFile), Str::of(kept));  // a lost memory only asks again
  _stackRelease(m);
}

// Asks for the chooser placeholder p; the chosen names in *names.
Code choose(const Placeholder& p, std::vector<std::string>* names) {
  // A remembered answer takes the place of the default written after the dot.
  std::string initial = remembered(p.name);
  if (initial.empty()) initial = p.initial;
  Code c = kOk;
  if (p.kind == "FOLDER") {
    Mark m = _stackMark();
    Str folder = _chooseFolder(Str::of(initial), Str());
    // An empty folder means the user cancelled; an error Str keeps its own code.
    if (folder.isError() || folder.empty()) c = folder.isError() ? folder.code() : kErrCanceled;
    else names->assign(1, folder.str());
    _stackRelease(m);
  } else {
    c = _chooseFile(false, Str(), Str::of(initial), Str(), p.kind == "FILES" ? 32 : 0, names);
  }
  if (c) return c;
  // A chooser that returns no names counts as cancelled. Only the first name is remembered.
  if (names->empty()) return kErrCanceled;
  remember(p.name, names->front());
  return kOk;
}

// text with each placeholder of a variable replaced by its value (quoted
// for the shell when quote is set); *multi gets the FILES placeholder's text.
[[nodiscard]] Code substitute(std::string_view text, bool quote, std::string* out,
                              std::string* multi, std::vector<std::string>* files) {
  out->clear();
  std::size_t done = 0;
  for (const Placeholder& p : placeholders(text)) {
    out->append(text.substr(done, p.at - done));
    done = p.at + p.length;
    std::string value;
    if (p.kind.empty()) {
      Mark m = _stackMark();
      value = _exprText(Str::of(p.name)).str();
      _stackRelease(m);
    } else {
      std::vector<std::string> names;
      if (Code c = choose(p, &names)) return c;
      // Only the first FILES placeholder of the command becomes the marker, and only when the
      // caller passes multi. Machine fields and later FILES placeholders take the first chosen
      // name.
      if (p.kind == "FILES" && multi && multi->empty()) {
        // Kept as a marker; each file takes its place in turn.
        *multi = "\x01FILES\x01";
        *files = names;
        out->append(*multi);
        continue;
      }
      value = names.front();
    }
    // The command's values are shell-quoted; the machine fields are not.
    out->append(quote ? _shellQuote(value) : value);
  }
  out->append(text.substr(done));
  return kOk;
}

// Whether plink.log holds "User aborted": that line (to its end) in *line.
bool userAborted(std::string* line) {
  Mark m = _stackMark();
  Str log = _fileLoad(Str::of(kPlinkLog));
  bool found = false;
  if (log.ok()) {
    std::string_view v = log.view();
    // The first "User aborted" is returned up to its CR or LF, or to the end of the log.
    std::size_t at = v.find("User aborted");
    if (at != v.npos) {
      std::size_t end = v.find_first_of("\r\n", at);
      *line = std::string(v.substr(at, end == v.npos ? v.npos : end - at));
      found = true;
    }
  }
  _stackRelease(m);
  return found;
}

// Reaps a child started without waiting, so it leaves no zombie.
void reapLater(pid_t pid) {
  // Each child gets its own detached thread that waits for it, retrying when interrupted, so the
  // caller returns at once.
  std::thread([pid] {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// Starts argv without waiting; 167 with the program as detail when it cannot start.
[[nodiscard]] Code startDetached(const std::vector<std::string>& argv) {
  // The program is looked up first, so a missing one gives kErrChildExec with its name.
  if (argv.empty() || _programFind(argv[0]).empty()) {
    return _errorDetail(kErrChildExec, Str::of(argv.empty() ? std::string() : argv[0]));
  }
  std::vector<char*> args;
  // posix_spawnp takes char*; the strings stay alive in argv until the spawn returns.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  _childInContextFolder(&fa);
  pid_t pid;
  const int e = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (e != 0) return _errorDetail(kErrChildExec, Str::of(argv[0]));
  reapLater(pid);
  return kOk;
}

// The program of external program number: its words, or none when not installed.
std::vector<std::string> externalProgram(int number) {
  // Numbers 1 to 4 all open through xdg-open. 6 takes the first remote desktop client found, and 7
  // uses curl when found, else wget, which is not checked.
  switch (number) {
    case 1:
    case 2:
    case 3:
    case 4:
      return {"xdg-open"};
    case 5:
      return {"libreoffice"};
    case 6:
      for (const char* p : {"remmina", "xfreerdp", "rdesktop", "krdc", "vinagre"}) {
        if (!_programFind(p).empty()) return {p};
      }
      return {};
    case 7:
      if (!_programFind("curl").empty()) return {"curl", "-fLO"};
      return {"wget"};
    default:
      return {};
  }
}

}  // namespace

void _runConsoleWrite(Str text, int lineEnds, int flags) noexcept {
  std::string s = text.str();
  // A negative lineEnds means one newline; 2 adds "\n\n".
  s.append(lineEnds < 0 ? 1 : static_cast<std::size_t>(lineEnds), '\n');
  _ui().consoleWrite(Str::of(s), _rtThreadSlot(), flags);
}

Code _runToConsole(RunOptions& run, std::string_view piece) noexcept {
  // wrote is set before the sink runs, so _runCommand sees that output came even when the sink
  // fails.
  run.wrote = true;
  if (run.sink) return run.sink(piece);
  _ui().consoleWrite(Str(piece.data(), static_cast<std::uint16_t>(piece.size())), _rtThreadSlot(),
                     kConsoleAppend);
  return kOk;
}

Code _runLocal(Str command, RunOptions& run) noexcept {
  std::string line = command.str();
  if (line.find_first_not_of(" \t") == line.npos) return _errorDetail(kErrBadInput, "No command supplied"_s);
  ChildRun child;
  std::string_view first = std::string_view(line).substr(line.find_first_not_of(" \t"));
  // A command starting with "/" or a quote is split into words and run directly. Anything else
  // goes through /bin/sh -c, so pipes and other shell syntax work.
  if (first[0] == '/' || first[0] == '"' || first[0] == '\'')
    child.argv = _cmdWords(line);
  else
    child.argv = {"/bin/sh", "-c", line};
  child.pipeSize = run.pipeSize;
  child.timeLimitMs = run.timeLimitMs;
  const bool toFile = run.flags & runflag::kToFile;
  // The sink captures run by reference, so it must not outlive this call.
  child.sink = [&run, toFile](std::string_view piece) -> Code {
    return toFile ? appendFile(kCmdOutFile, piece) : _runToConsole(run, piece);
  };
  Code c = _childRun(child);
  // The exit status is copied even when _childRun fails.
  run.exitStatus = child.exitStatus;
  return c;
}

Code _runCommand(Str request, RunOptions& run, Runner runner) noexcept {
  if (!runner) runner = _runLocal;
  StackScope sc;
  // These are reset so values from a previous run do not carry over.
  run.wrote = false;
  run.exitStatus = -1;
  // request -> { machine "," } command
  int n = _listCount(request, ',');
  std::string machines, command, multi;
  std::vector<std::string> files;
  for (int k = 1; k < n; ++k) {
    std::string m;
    if (Code c = substitute(_listField(request, ',', k).view(), false, &m, nullptr, nullptr))
      return c;
    machines += m + ",";
  }
  Code c = substitute(n ? _listField(request, ',', n).view() : std::string_view(), true, &command,
                      &multi, &files);
  if (c) return c;
  _ui().consoleOpen(0);
  if (!(run.flags & runflag::kNoEcho)) _runConsoleWrite(Str::of(command), 1, kConsoleAppend);
  // commandAt tells the runner where the command begins in the text it receives.
  run.commandAt = machines.size();
  if (multi.empty()) {
    c = runner(Str::of(machines + command), run);
  } else {
    for (const std::string& f : files) {
      // The loop stops at the first failing run.
      if (c) break;
      struct stat st {};
      // Folders picked in a FILES chooser are skipped.
      if (::stat(_rtPath(f).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      std::string one = command;
      // The marker is replaced by the shell-quoted file name, once per file.
      one.replace(one.find(multi), multi.size(), _shellQuote(f));
      if ((c = _tabPush(kResultTable, Str::of(f)))) break;
      c = runner(Str::of(machines + one), run);
      (void)_tabPop(kResultTable);  // pushed above
    }
  }
  std::string aborted;
  // An abort is only reported when the caller asked for it, the run succeeded, it wrote nothing,
  // and plink.log holds the line, which becomes the kErrDenied detail.
  if (!c && (run.options & runopt::kUserAborted) && !run.wrote && userAborted(&aborted)) {
    c = _errorDetail(kErrDenied, Str::of(aborted));
  }
  if (run.flags & runflag::kResult) return c;
  // Without kResult, the outcome's text goes to the console and the call itself returns kOk.
  _runConsoleWrite(_errorText(c), 2, kConsoleAppend);
  return kOk;
}

Code _runCaptured(Str command, Str outFile, std::string* name) noexcept {
  StackScope sc;
  std::string file = outFile.str();
  if (file.empty()) {
    Str temp = _pathTemp(Str(), "txt"_s);
    if (temp.isError()) return temp.code();
    file = temp.str();
  }
  *name = file;
  ChildRun child;
  child.argv = _cmdWords(command.view());
  child.sink = [&file](std::string_view piece) { return appendFile(file.c_str(), piece); };
  Code c = _childRun(child);
  // When the start step failed, the detail is replaced by the command.
  if (c == kErrDevice && _errorFirstSource() == runstep::kStart) {
    _errorDetailClear();
    (void)_errorDetail(c, command);
  }
  return c;
}

Code _runExternal(int number, const std::vector<std::string>& args) noexcept {
  std::vector<std::string> argv = externalProgram(number);
  if (argv.empty()) {
    Mark m = _stackMark();
    Code c = _errorDetail(kErrChildExec, _fmtBrackets("external program [%i]"_s, {number}));
    _stackRelease(m);
    return c;
  }
  argv.insert(argv.end(), args.begin(), args.end());
  return startDetached(argv);
}

Code _runDetached(const std::vector<std::string>& argv) noexcept { return startDetached(argv); }

Code _runOpenFile(Str file, Str programs) noexcept {
  StackScope sc;
  std::string path = file.str();
  std::string_view name = path;
  std::size_t slash = name.rfind('/');
  std::size_t dot = name.rfind('.');
  std::string program;
  // The extension counts only when its dot comes after the last "/": "a/b.txt" looks up ".txt",
  // while "d.v/file" looks up nothing.
  if (dot != name.npos && (slash == name.npos || dot > slash) && !programs.empty()) {
    // Program names keep their case and their folders (the token form would
    // upper-case them and end them at the first "/").
    program = _optValue(programs, Str::of(name.substr(dot)), opt::kUnquote | opt::kSlashInValue).str();
  }
  if (!program.empty()) {
    std::vector<std::string> argv = _cmdWords(program);
    argv.push_back(path);
    return startDetached(argv);
  }
  // With no program, the UI opens the file. If that fails and the file exists, the result is
  // kErrChildStart.
  if (_ui().openFile(file) == kOk) return kOk;
  if (exists(path)) return kErrChildStart;
  // A new file is opened empty, and taken away again when left empty.
  if (_fileSave(file, Str())) return kErrChildStart;
  Code c = _ui().openFile(file) == kOk ? kOk : kErrChildStart;
  struct stat st {};
  // The new file is deleted if it is still empty when the open returns.
  if (::stat(_rtPath(path).c_str(), &st) == 0 && st.st_size == 0) (void)_fileDelete(file);
  return c;
}

ChunkReader::~ChunkReader() {
  if (fd_ >= 0) ::close(fd_);
}

Code ChunkReader::open(Str path, std::size_t chunk) noexcept {
  // Reopening closes the earlier file first.
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(_rtPath(path.str()).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return _errorDetail(errno == ENOENT ? kErrFileNotFound : kErrDenied, path);
  // The chunk size is kept between 1024 and kMaxText, so 100 becomes 1024.
  chunk_ = chunk < 1024 ? 1024 : chunk > kMaxText ? kMaxText : chunk;
  buf_.clear();
  eof_ = false;
  return kOk;
}

Code ChunkReader::next(Str* text) noexcept {
  *text = Str();
  if (fd_ < 0) return kErrOutOfData;
  // The buffer is filled up to chunk_ bytes or to end of file.
  while (!eof_ && buf_.size() < chunk_) {
    char tmp[16384];
    ssize_t n = ::read(fd_, tmp, std::min(sizeof tmp, chunk_ - buf_.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return _errorDetail(kErrFileIo, "read"_s);
    if (n == 0) eof_ = true;
    buf_.append(tmp, static_cast<std::size_t>(n));
  }
  if (buf_.empty()) return kErrOutOfData;
  std::size_t take = buf_.size();
  // Before end of file, the piece ends after its last newline and the rest stays in buf_. A chunk
  // with no newline is taken whole.
  if (!eof_) {
    std::size_t nl = buf_.rfind('\n');
    if (nl != buf_.npos) take = nl + 1;
  }
  out_.assign(buf_, 0, take);
  buf_.erase(0, take);
  *text = Str(out_.data(), static_cast<std::uint16_t>(out_.size()));
  // Returns 1 for the last piece, 0 for the others, and kErrOutOfData once nothing is left.
  return eof_ && buf_.empty() ? 1 : 0;
}

}  // namespace wl
