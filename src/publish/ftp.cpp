// FTP publish over libcurl: one control connection for the whole publish,
// credentials given as options (never in a URL), each file uploaded under a
// temporary name and renamed, so a broken transfer leaves no partial page.
#include <curl/curl.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "publish/credentials.h"
#include "publish/publisher.h"
#include "runtime/error.h"
#include "runtime/stack.h"
#include "services/messages.h"
#include "twinfold/fileops.h"
#include "twinfold/sync.h"
#include "twinfold/walker.h"

namespace wl {
namespace {

constexpr std::uint16_t kMsgProgress = 16;
constexpr const char* kPartSuffix = ".wlpart";

std::size_t discard(char*, std::size_t size, std::size_t n, void*) { return size * n; }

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
  Code ensureFolder(const std::string& folder) {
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
  // name first, renamed when complete. 164 with the path as detail on failure.
  Code upload(const std::string& local, const std::string& remote) {
    std::FILE* in = std::fopen(local.c_str(), "rb");
    if (!in) return _errorDetail(kErrFileNotFound, Str::of(local));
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
  std::string url(const std::string& path) const { return "ftp://" + host_ + "/" + path; }

  // The options of one request; the handle keeps its control connection.
  void reset() {
    curl_easy_setopt(curl_, CURLOPT_UPLOAD, 0L);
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

Code _publishFtp(Ui& ui, Str siteFolder, Str destination, int mode) noexcept {
  if (mode == pubmode::kAsk) return kErrCanceled;
  StackScope sc;
  std::string host, remoteRoot;
  bool tls = false;
  splitDestination(destination.view(), &host, &remoteRoot, &tls);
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

  std::string site = siteFolder.str();
  while (site.size() > 1 && site.back() == '/') site.pop_back();
  // Folder exclusions become the site's folders, the rest stay name masks.
  // The publisher's own state and the credentials file are never sent.
  std::string exclusions;
  for (std::string_view item : std::vector<std::string_view>{
           ".*", "stats/", "temp/", "lists/", "links/", kCredentialsFile}) {
    if (!exclusions.empty()) exclusions += ',';
    exclusions += item.ends_with('/') ? site + "/" + std::string(item) : std::string(item);
  }
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd)) exclusions += "," + std::string(cwd) + "/" + kSyncStateFolder + "/";
  WalkResult count = _folderCount(site, kDepthUnlimited, exclusions, 0, nullptr);
  if (count.status) return count.status;
  if (count.files == 0) return _errorDetail(kErrOutOfData, Str::of(site));

  (void)ui.progressShow(_msgText(kMsgProgress));
  int done = 0;
  const int total = static_cast<int>(count.files);
  TransferOptions t;
  t.statePrefix = host;
  t.progressFn = [&](std::string_view) -> Code {
    ui.progressSet(done, total);
    return kOk;
  };
  const std::string targetRoot = "ftp:/" + site;  // only names the state; paths come from site
  t.copyFn = [&](const std::string& source, const std::string& target, int flags,
                 const DirEntry& se, const DirEntry& te) -> Code {
    ++done;
    ui.progressSet(done, total);
    Code h = _fileCopyDecision(source, target, host, flags, &se, &te);
    if (h != kOk) return h;
    std::string rel = source.substr(site.size() + 1);
    std::string remote = remoteRoot.empty() ? rel : remoteRoot + "/" + rel;
    std::size_t slash = remote.rfind('/');
    if (slash != remote.npos) {
      if (Code c = ftp.ensureFolder(remote.substr(0, slash))) return c;
    }
    return ftp.upload(source, remote);
  };
  WalkResult r = _folderSyncCopy(site, targetRoot, syncflag::kStateFile, kDepthUnlimited,
                                 exclusions, &t);
  ui.progressClose();
  // Unchanged files are no failure.
  return r.status == kErrUndef || r.status == kErrOutOfData ? kOk : r.status;
}

}  // namespace wl
