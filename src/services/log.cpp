#include "services/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <mutex>
#include <string>

#include "runtime/format.h"
#include "runtime/list.h"
#include "runtime/pour_record.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "runtime/workdir.h"
#include "services/paths.h"

namespace wl {
namespace {

thread_local constinit std::vector<std::string>* t_capture = nullptr;

// The lines of a LogBatch not written yet, all for one file.
struct Batch {
  std::string path, text;
};
thread_local constinit Batch* t_batch = nullptr;
constexpr std::size_t kBatchBytes = 64 * 1024;

// The prefix in the C locale, whatever locale a front end has set.
std::string timePrefix() {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char rest[32];
  std::strftime(rest, sizeof rest, " %d %H:%M:%S ", &tm);
  return std::string(kMonths[tm.tm_mon]) + rest;
}

std::string textOf(Str text) {
  return text.isError() ? "Error #" + std::to_string(text.code()) : text.str();
}

struct OpenLog {
  std::mutex mutex;
  std::string path;
  int fd = -1;
  ino_t ino = 0;
  dev_t dev = 0;
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};
// Never destroyed: whatever logs while the process ends still finds it.
OpenLog& g_open = *new OpenLog;

bool writeLines(const std::string& path, const std::string& line);

void flushBatch(Batch* b) {
  if (!b->text.empty()) (void)writeLines(b->path, b->text);
  b->text.clear();
}

// batch: the line may wait in this thread's LogBatch (the log's own lines;
// a caller told whether its line was written is not kept waiting).
bool appendLine(Str file, std::string line, bool batch = true) {
  if (file.isError() || file.empty()) return false;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  line += "\r\n";
  // Resolved here: the open file and the batches are shared by contexts
  // whose working folders differ.
  std::string path = _rtPath(pathtext::slashes(file.view()));
  if (Batch* b = t_batch; b && !batch) {
    if (b->path == path) flushBatch(b);  // in order
  } else if (b) {
    if (b->path != path) {
      flushBatch(b);
      b->path = std::move(path);
    }
    b->text += line;
    if (b->text.size() >= kBatchBytes) flushBatch(b);
    return true;
  }
  return writeLines(path, line);
}

bool writeLines(const std::string& path, const std::string& line) {
  // A build logs a few lines per page: the file stays open while it is still
  // the one at its name (a file removed or replaced meanwhile is opened anew).
  std::lock_guard<std::mutex> lock(g_open.mutex);
  struct stat st {};
  if (g_open.fd >= 0 && (g_open.path != path || ::stat(path.c_str(), &st) != 0 ||
                         st.st_ino != g_open.ino || st.st_dev != g_open.dev))
    g_open.close();
  if (g_open.fd < 0) {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    if (::fstat(fd, &st) != 0) {
      close(fd);
      return false;
    }
    g_open.fd = fd;
    g_open.path = path;
    g_open.ino = st.st_ino;
    g_open.dev = st.st_dev;
  }
  // Whole lines in one write, so lines of several threads never interleave.
  return write(g_open.fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

}  // namespace

Str _logName() noexcept {
  Str name = _tabGet(tab::kErr, tab::kLogName);
  if (!name.empty()) return _strCopy(name);
  Str shortName = _listField(_tabGet(tab::kApp, tab::kApName), ':', 1).take(2);
  return _fmtBrackets("[$]log.txt"_s, {shortName});
}

void _logStart(Str name) noexcept {
  if (name.isError()) return;
  if (_tabSet(tab::kErr, tab::kLogName, name)) return;  // no name: no log to start
  Mark m = _stackMark();
  std::string file = pathtext::slashes(_logName().view());
  if (!file.empty()) unlink(_rtPath(file).c_str());
  if (t_batch) t_batch->text.clear();  // they belonged to the file just deleted
  {
    std::lock_guard<std::mutex> lock(g_open.mutex);
    g_open.close();
  }
  _stackRelease(m);
}

bool _logWrite(Str file, Str text) noexcept {
  return appendLine(file, textOf(text), false);
}

namespace {

// What goes before each line: the time, host, application and script,
// unless the log is bare.
std::string linePrefix() {
  if (_sysFlag(sys::kTrace, trace::kBare)) return {};
  Str apName = _tabGet(tab::kApp, tab::kApName);
  Str last = _listField(apName, ':', _listCount(apName, ':'));
  Str script = _tabGet(tab::kApp, tab::kScripts);
  return timePrefix() + _tabGet(tab::kApp, tab::kHost).str() + " " +
         (last.empty() ? std::string("?") : last.str()) + " " +
         (script.empty() ? std::string("none") : script.str()) + " ";
}

}  // namespace

Code _logLine(Str text) noexcept {
  if (text.ok()) _pourLog(text.view());
  if (t_capture) {
    t_capture->push_back(textOf(text));
    return kOk;
  }
  Mark m = _stackMark();
  appendLine(_logName(), linePrefix() + textOf(text));
  _stackRelease(m);
  return kOk;
}

Code _logLines(const std::vector<std::string>& lines) noexcept {
  if (lines.empty()) return kOk;
  if (t_capture) {
    for (const std::string& line : lines) _pourLog(line);
    t_capture->insert(t_capture->end(), lines.begin(), lines.end());
    return kOk;
  }
  Mark m = _stackMark();
  const std::string prefix = linePrefix();
  std::string all;
  for (const std::string& line : lines) {
    _pourLog(line);
    std::string_view text = line;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    all.append(prefix).append(text).append("\r\n");
  }
  all.resize(all.size() - 2);  // appendLine ends the last one
  appendLine(_logName(), std::move(all));
  _stackRelease(m);
  return kOk;
}

LogCapture::LogCapture(std::vector<std::string>* lines) noexcept : saved_(t_capture) {
  t_capture = lines;
}

LogCapture::~LogCapture() { t_capture = saved_; }

LogBatch::LogBatch() noexcept : outer_(t_batch != nullptr) {
  if (outer_) return;
  try {
    t_batch = new Batch;
  } catch (...) {
    // no batch: each line is written as it comes
  }
}

LogBatch::~LogBatch() {
  if (outer_ || !t_batch) return;
  flushBatch(t_batch);
  delete t_batch;
  t_batch = nullptr;
}

}  // namespace wl
