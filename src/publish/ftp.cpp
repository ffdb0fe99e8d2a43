// FTP publish over libcurl: one control connection for the whole publish,
// credentials given as options (never in a URL), each file uploaded under a
// temporary name and renamed, so a broken transfer leaves no partial page.
#include <curl/curl.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "publish/credentials.h"
#include "publish/publisher.h"
#include "publish/runner.h"
#include "runtime/error.h"
#include "runtime/stack.h"
#include "runtime/workdir.h"
#include "services/messages.h"
#include "twinfold/fileops.h"
#include "twinfold/sync.h"
#include "twinfold/walker.h"

namespace wl {
namespace {

constexpr std::uint16_t kMsgProgress = 16;
constexpr const char* kPartSuffix = ".wlpart";
constexpr std::string_view kUnreadable = "cannot be listed";

std::size_t discard(char*, std::size_t size, std::size_t n, void*) { return size * n; }

// Why a name cannot go into an FTP command ("" when it can): a line break
// would end the command and start another.
std::string_view refusedName(std::string_view path) {
  return path.find_first_of(std::string_view("\r\n\0", 3)) == path.npos
             ? std::string_view()
             : "the name holds a line break (CR or LF), not sent";
}

// Why the folder walk cannot take a name ("" when it can): it reads "\\"
// as a separator, as in site files written on Windows.
std::string_view unwalkableName(std::string_view name) {
  return name.find('\\') == name.npos ? std::string_view()
                                       : "the name holds a \"\\\", read as a separator, not sent";
}

// Why a publish leaves a name out ("" when it sends it).
std::string_view unsentName(std::string_view name) {
  std::string_view why = refusedName(name);
  return why.empty() ? unwalkableName(name) : why;
}

// A connection to one server; the password is wiped when it ends.
class FtpSession {
 public:
  FtpSession(std::string host, bool requireTls, std::string user, std::string password)
      : host_(std::move(host)), user_(std::move(user)), password_(std::move(password)) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    curl_ = curl_easy_init();
    tls_ = requireTls ? CURLUSESSL_ALL : CURLUSESSL_TRY;
  }
  ~FtpSession() {
    if (curl_) curl_easy_cleanup(curl_);
    std::fill(password_.begin(), password_.end(), '\0');
  }
  FtpSession(const FtpSession&) = delete;
  FtpSession& operator=(const FtpSession&) = delete;

  // Whether the server takes the login and lists its top folder.
  bool connect() { return curl_ && list(""); }

  // Makes folder (a "/"-separated path under the login folder) exist,
  // parents first; 175 with the folder as detail when one cannot be made.
  [[nodiscard]] Code ensureFolder(const std::string& folder) {
    if (folder.empty() || made_.count(folder)) return kOk;
    // MLST asks on the control connection; a listing needs a data connection.
    if (!command({"MLST " + folder})) {
      std::size_t slash = folder.rfind('/');
      if (slash != folder.npos) {
        if (Code c = ensureFolder(folder.substr(0, slash))) return c;
      }
      // A server without MLST: the folder may be there after all.
      if (!command({"MKD " + folder}) && !list(folder))
        return _errorDetail(kErrDenied, Str::of(folder));
    }
    made_.insert(folder);
    return kOk;
  }

  // Uploads local to remote (a path under the login folder): to a temporary
  // name first, renamed when complete. 164 with the path as detail on
  // failure; 127 when local is gone or is no regular file any more (*why
  // says which), so the walk goes on.
  [[nodiscard]] Code upload(const std::string& local, const std::string& remote, std::string* why) {
    // Not blocking: a FIFO put in the file's place must not hang the publish.
    int fd = ::open(_rtPath(local).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(fd);
      *why = _publicKindText(PublicKind::kSpecial);
      return kErrOutOfData;
    }
    if (fd < 0 && errno == ENOENT) {
      *why = _publicKindText(PublicKind::kVanished);
      return kErrOutOfData;
    }
    std::FILE* in = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!in) {
      if (fd >= 0) ::close(fd);
      return _errorDetail(kErrFileNotFound, Str::of(local));
    }
    std::size_t slash = remote.rfind('/');
    std::string name = slash == remote.npos ? remote : remote.substr(slash + 1);
    std::string folder = slash == remote.npos ? std::string() : remote.substr(0, slash + 1);
    std::string part = name + kPartSuffix;
    curl_slist* post = nullptr;
    post = curl_slist_append(post, ("RNFR " + folder + part).c_str());
    post = curl_slist_append(post, ("RNTO " + folder + name).c_str());
    reset();
    curl_easy_setopt(curl_, CURLOPT_URL, url(folder + part).c_str());
    curl_easy_setopt(curl_, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl_, CURLOPT_READDATA, in);
    curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(st.st_size));
    curl_easy_setopt(curl_, CURLOPT_POSTQUOTE, post);
    CURLcode rc = curl_easy_perform(curl_);
    curl_easy_setopt(curl_, CURLOPT_POSTQUOTE, nullptr);
    curl_slist_free_all(post);
    std::fclose(in);
    if (rc == CURLE_OK) return kOk;
    // The temporary name may hold a part of the file; it is no page.
    (void)command({"DELE " + folder + part});
    return _errorDetail(kErrFileNotFound, Str::of(local));
  }

 private:
  // Every segment of path percent-encoded: "#", "?", "%" and blanks are
  // names, and an encoded "../" stays a name.
  std::string url(const std::string& path) const { return "ftp://" + host_ + "/" + _ftpUrlPath(path); }

  // The options of one request; the handle keeps its control connection.
  void reset() {
    curl_easy_setopt(curl_, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-1));
    curl_easy_setopt(curl_, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(curl_, CURLOPT_DIRLISTONLY, 0L);
    curl_easy_setopt(curl_, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(curl_, CURLOPT_QUOTE, nullptr);
    curl_easy_setopt(curl_, CURLOPT_POSTQUOTE, nullptr);
    curl_easy_setopt(curl_, CURLOPT_USERNAME, user_.c_str());
    curl_easy_setopt(curl_, CURLOPT_PASSWORD, password_.c_str());
    curl_easy_setopt(curl_, CURLOPT_USE_SSL, static_cast<long>(tls_));
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    // No change of folder ever: every path, the commands' too, is taken
    // from the login folder.
    curl_easy_setopt(curl_, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
  }

  bool list(const std::string& folder) {
    reset();
    curl_easy_setopt(curl_, CURLOPT_URL, url(folder.empty() ? "" : folder + "/").c_str());
    curl_easy_setopt(curl_, CURLOPT_DIRLISTONLY, 1L);
    return curl_easy_perform(curl_) == CURLE_OK;
  }

  bool command(const std::vector<std::string>& commands) {
    curl_slist* quote = nullptr;
    for (const std::string& c : commands) quote = curl_slist_append(quote, c.c_str());
    reset();
    curl_easy_setopt(curl_, CURLOPT_URL, url("").c_str());
    curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl_, CURLOPT_QUOTE, quote);
    CURLcode rc = curl_easy_perform(curl_);
    curl_easy_setopt(curl_, CURLOPT_QUOTE, nullptr);
    curl_slist_free_all(quote);
    return rc == CURLE_OK;
  }

  CURL* curl_ = nullptr;
  curl_usessl tls_ = CURLUSESSL_TRY;
  std::string host_, user_, password_;
  std::unordered_set<std::string> made_;
};

// The server part and the folder of ftp://[user@]host[:port]/folder.
void splitDestination(std::string_view destination, std::string* host, std::string* folder,
                      bool* tls) {
  std::size_t scheme = destination.find("://");
  *tls = destination.substr(0, scheme) == "ftps" || destination.substr(0, scheme) == "FTPS";
  std::string_view rest = scheme == destination.npos ? destination : destination.substr(scheme + 3);
  std::size_t slash = rest.find('/');
  *host = std::string(_credHostOf(rest.substr(0, slash)));
  std::string f(slash == rest.npos ? std::string_view() : rest.substr(slash + 1));
  while (!f.empty() && f.back() == '/') f.pop_back();
  *folder = f;
}

}  // namespace

std::string _ftpUrlPath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

namespace {

// A listing of the site side cut down to its public entries; what the user
// should hear of goes to reports. A folder that is empty, or vanished while
// it was walked, lists as empty: neither stops the publish. One that cannot
// be read lists as empty too, reported, and named in *unread.
[[nodiscard]] Code publicListing(const PublicFiles& site, const std::string& pattern, Code rc,
                                 WalkListing* out, std::vector<std::string>* reports,
                                 std::string* unread) {
  // A "\\" is part of a name here, not a separator.
  const std::string folder = pattern.substr(0, pattern.rfind('/'));
  const std::string base = site.folder() + "/";
  auto rel = [&](const std::string& path) {
    return path.starts_with(base) ? path.substr(base.size()) : path;
  };
  if (rc == kErrFileNotFound && out->names.empty()) {
    struct stat st {};
    const bool gone = ::stat(_rtPath(folder).c_str(), &st) != 0;
    if (gone) {
      reports->push_back(rel(folder) + ": " + std::string(_publicKindText(PublicKind::kVanished)));
    } else if (DIR* d = ::opendir(_rtPath(folder).c_str())) {
      ::closedir(d);
    } else {
      reports->push_back(rel(folder) + ": " + std::string(kUnreadable));
      if (unread->empty()) *unread = folder;
    }
    return folder == site.folder() && gone ? rc : kOk;
  }
  if (rc) return rc;
  WalkListing kept;
  for (std::size_t i = 0; i < out->names.size(); ++i) {
    const std::string path = folder + "/" + out->names[i];
    PublicKind kind = site.judge(path);
    std::string_view why = _publicKindText(kind);
    if (kind == PublicKind::kFile || kind == PublicKind::kFolder) why = unsentName(out->names[i]);
    if (why.empty() && (kind == PublicKind::kFile || kind == PublicKind::kFolder)) {
      kept.names.push_back(std::move(out->names[i]));
      kept.entries.push_back(out->entries[i]);
    } else if (!why.empty()) {
      reports->push_back(rel(path) + ": " + std::string(why));
    }
  }
  *out = std::move(kept);
  return kOk;
}

void showReports(std::vector<std::string>* reports) {
  for (const std::string& r : *reports) _runConsoleWrite(Str::of(r), 1, kConsoleAppend);
  reports->clear();
}

// The dry run of modes kCount and kList: the files the state files say
// have changed, counted or listed; nothing is sent nor any state kept.
[[nodiscard]] Code ftpDryRun(const PublicFiles& site, const std::string& host, int mode) {
  PublicWalk walk = _publicFilesWalk(site);
  if (walk.code) return _errorDetail(walk.code, Str::of(site.folder()));
  std::vector<std::string> names;
  for (const PublicFile& f : walk.files) {
    if (std::string_view why = unsentName(f.path); !why.empty()) {
      walk.reports.push_back(f.path + ": " + std::string(why));
      continue;
    }
    const std::string source = site.folder() + "/" + f.path;
    Code h = _fileCopyDecision(source, "ftp:/" + source, host, syncflag::kStateFile);
    if (h == kOk) names.push_back(f.path);
    else if (h >= 128) return h;
  }
  showReports(&walk.reports);
  if (!walk.unread.empty()) return _errorDetail(kErrDenied, Str::of(walk.unread));
  if (mode & 2) {
    for (const std::string& n : names) _runConsoleWrite(Str::of(n), 1, kConsoleAppend);
  } else {
    _runConsoleWrite(Str::of(std::to_string(names.size())), 1, kConsoleAppend);
  }
  return kOk;
}

}  // namespace

Code _publishFtp(Ui& ui, const PublicFiles& site, Str destination, int mode) noexcept {
  if (mode == pubmode::kAsk) return kErrCanceled;
  StackScope sc;
  std::string host, remoteRoot;
  bool tls = false;
  splitDestination(destination.view(), &host, &remoteRoot, &tls);
  if (!refusedName(destination.view()).empty())
    return _errorDetail(kErrBadInput, Str::of(kPublishAtVar));
  if (site.root().empty()) return _errorDetail(kErrFileNotFound, Str::of(site.folder()));
  if (mode & 1) return ftpDryRun(site, host, mode);
  // Credentials are kept per user@host; a port is no part of the name.
  std::string field = _credHostField(destination.view(), pubkind::kFtp);
  if (std::size_t colon = field.rfind(':'); colon != field.npos && colon > field.rfind('@') + 1)
    field.erase(colon);
  Credentials cred;
  if (Code c = _credGet(0, Str(), Str::of(field), &cred)) return c;
  if (cred.user.empty()) return kErrCanceled;
  std::string password;
  if (!_credUnscramble(cred.user, cred.password, &password))
    return _errorDetail(kErrBadInput, Str::of(_credPasswordVar(field)));
  FtpSession ftp(host, tls, cred.user, std::move(password));
  if (!ftp.connect()) return _errorDetail(kErrNetAccess, Str::of(host));

  const std::string& folder = site.folder();
  // The total for the progress bar; the walk below decides on its own.
  const PublicWalk count = _publicFilesWalk(site);
  if (count.code) return _errorDetail(count.code, Str::of(folder));
  if (count.files.empty()) return _errorDetail(kErrOutOfData, Str::of(folder));

  (void)ui.progressShow(_msgText(kMsgProgress));
  int done = 0;
  const int total = static_cast<int>(count.files.size());
  std::vector<std::string> reports;
  std::string unread;
  TransferOptions t;
  t.statePrefix = host;
  t.progressFn = [&](std::string_view) -> Code {
    ui.progressSet(done, total);
    return kOk;
  };
  t.listFn = [&](const std::string& pattern, int mask, WalkListing* out) -> Code {
    Code rc = _walkDirList(pattern, mask, out);
    return mask & kTargetSide ? rc : publicListing(site, pattern, rc, out, &reports, &unread);
  };
  const std::string targetRoot = "ftp:/" + folder;  // only names the state; paths come from site
  t.copyFn = [&](const std::string& source, const std::string& target, int flags,
                 const DirEntry& se, const DirEntry& te) -> Code {
    ++done;
    ui.progressSet(done, total);
    Code h = _fileCopyDecision(source, target, host, flags, &se, &te);
    if (h != kOk) return h;
    std::string rel = source.substr(folder.size() + 1);
    std::string remote = remoteRoot.empty() ? rel : remoteRoot + "/" + rel;
    std::size_t slash = remote.rfind('/');
    if (slash != remote.npos) {
      if (Code c = ftp.ensureFolder(remote.substr(0, slash))) return c;
    }
    std::string why;
    Code c = ftp.upload(source, remote, &why);
    if (!why.empty()) reports.push_back(rel + ": " + why);
    return c;
  };
  WalkResult r = _folderSyncCopy(folder, targetRoot, syncflag::kStateFile, kDepthUnlimited, "", &t);
  ui.progressClose();
  showReports(&reports);
  // Unchanged files are no failure; a folder left unread is.
  Code c = r.status == kErrUndef || r.status == kErrOutOfData ? kOk : r.status;
  return c == kOk && !unread.empty() ? _errorDetail(kErrDenied, Str::of(unread)) : c;
}

}  // namespace wl
