// Remote commands through the SSH client plink: the password handed over on
// an inherited pipe (never in a file or on a command line), the host key
// pinned by a setting so that an unknown host fails at once, plink's own
// failures told apart, and the client's logs kept in plinklog.txt (its
// last megabyte).
#pragma once

#include <string_view>

#include "publish/runner.h"
#include "runtime/str.h"

namespace wl {

inline constexpr const char* kPlinkLogFile = "plink.log";
inline constexpr const char* kPlinkLogHistory = "plinklog.txt";
// Settings: the accepted host keys (fingerprints such as "SHA256:...",
// separated by blanks or commas; none: plink's own cache decides) and the port.
inline constexpr const char* kHostKeyVar = "SSH_HOSTKEY$";
inline constexpr const char* kPortVar = "SSH_PORT$";

// 0 when name may go to plink as a host or user: not empty, no leading "-"
// (it would be read as an option), no blanks or control characters; else 163
// with what and the name as detail.
[[nodiscard]] Code _sshNameCheck(std::string_view what, std::string_view name) noexcept;

// Runs command on server ("user@host") with password (plain): the remote
// command's exit status, or an error: 163 for a missing or refused part,
// 172 when plink cannot start; when plink itself failed, 139 (the server
// cannot be reached), 174 (its host key is not known), 163 (the key is not
// the pinned or cached one) or 175 ("User aborted: " and plink's words, the
// password was refused), each with what plink said as detail, else 1.
// Output goes to the console as it comes; run.exitStatus gets plink's status.
[[nodiscard]] Code _sshCall(Str server, Str password, Str command, RunOptions& run) noexcept;

// The remote runner: request "machine,...,command". For each machine the
// credentials are got (122 when the user cancelled), with several machines
// a header of the machine's name goes first, and the command runs there.
// The first error ends the run.
[[nodiscard]] Code _runRemote(Str request, RunOptions& run) noexcept;

}  // namespace wl
