// The publisher: copies the generated site to the web server, by rsync run
// over SSH on a machine that holds the site, or by FTP from here. The user
// first chooses whether to count, list or send the files that changed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/str.h"
#include "services/ui.h"
#include "site/public_files.h"

namespace wl {

inline constexpr const char* kPublishAtVar = "PUBLISH_AT$";
inline constexpr const char* kSslMachineVar = "SSL_MACHINE$";

// Publish modes: bit 1 a dry run, bit 2 the listing instead of a count.
namespace pubmode {
inline constexpr int kAsk = -1, kPublish = 0, kCount = 1, kList = 3;
}

// Connection kinds of a destination.
namespace pubkind {
inline constexpr int kUnknown = 0, kShare = 1, kRas = 2, kRpc = 3, kFtp = 4, kSsl = 5;
}

// The connection kind of a destination text: its drive part (before the
// first ":") or first "\" field named in the kind list, else a share for
// "\\...", else an SSH destination when it holds ":/", else unknown.
[[nodiscard]] int _publishKind(std::string_view destination);

// Asks the user for the mode; pubmode::kAsk when cancelled.
[[nodiscard]] int _publishAskMode(Ui& ui);

// The publish command of a site whose variables are loaded: the destination
// is PUBLISH_AT$ followed by the site folder's name (as it is for FTP), the
// machine SSL_MACHINE$; only the public files of the site folder go.
// mode kAsk asks. 0, 122 when cancelled, or the error (163 with the
// variable's name as detail when PUBLISH_AT$ is empty).
[[nodiscard]] Code _publishCommand(Ui& ui, const PublicFiles& site, int mode) noexcept;

class Site;

// The publish command of an open site, as the desktop's Publish and
// `webloom publish` run it: its public files taken, the site's variables
// read (confined to the site's folders, as in a build), then
// _publishCommand from the site's configuration folder, where the
// credentials and the FTP state files live.
[[nodiscard]] Code _publishSite(Ui& ui, const Site& site, int mode) noexcept;

// Publish the public files of site to destination by its connection kind:
// 148 for shares, ras and rpc, FTP for ftp://, rsync on machine for SSH
// destinations, else 163.
[[nodiscard]] Code _publish(Ui& ui, Str machine, const PublicFiles& site, Str destination,
                            int mode) noexcept;

// The command rsync publish runs on the machine: links copied as links and
// those leading out of the source left out (no -L), every path and
// exclusion one quoted word, the paths after "--"; "" when longer than 1024
// bytes. It counts nothing: a pipe would hide rsync's exit status.
[[nodiscard]] std::string _publishRsyncCommand(std::string_view source,
                                               std::string_view destination, int mode,
                                               const std::vector<std::string>& exclusions);

// Runs rsync on machine ("user@host") through the SSH client, from source
// (the destination's second ":" field, the site folder there) to
// destination, leaving out what is not public. The console gets the number
// of lines rsync wrote, or in mode kList its listing. rsync ending with a
// status other than 0 (or 24, files that vanished while it ran) is 173
// with the status and its meaning as detail.
[[nodiscard]] Code _publishRsync(Str machine, Str source, Str destination, int mode,
                                 const PublicFiles& site) noexcept;

// Uploads the public files of the site to an ftp:// or ftps:// destination,
// sending only the files changed since the previous publish (the folders'
// state files name the host); modes kCount and kList send nothing and show
// the number or the names of the files that would go. 139 when the server
// cannot be reached or logged in to, 164 when an upload fails, 175 when a
// remote folder cannot be made. What is left out and why goes to the console.
[[nodiscard]] Code _publishFtp(Ui& ui, const PublicFiles& site, Str destination, int mode) noexcept;

// path ("/"-separated) for an FTP URL: every byte but letters, digits,
// "-._~" and the separators percent-encoded, so that no name is read as
// a query, a fragment, an escape or a step up.
[[nodiscard]] std::string _ftpUrlPath(std::string_view path);

}  // namespace wl
