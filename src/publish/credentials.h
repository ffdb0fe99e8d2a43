// Credentials of the machines commands run on: a user name and a scrambled
// password per machine, kept in variables and, on request, in the
// credentials file (created and kept readable by its owner only). The file
// is data, never run: NAME_USER$='...' and NAME_PASSW$='...' lines only.
#pragma once

#include <string>
#include <string_view>

#include "runtime/str.h"

namespace wl {

namespace credflag {
inline constexpr int kNoRemember = 1;  // do not offer Remember (and ask even when known)
inline constexpr int kNoAsk = 2;       // never ask
}  // namespace credflag

inline constexpr const char* kCredentialsFile = "credentials";

// The variables of machine M (N is M with every "@" turned into "_"):
// N_USER$ and N_PASSW$.
[[nodiscard]] std::string _credUserVar(std::string_view machine);
[[nodiscard]] std::string _credPasswordVar(std::string_view machine);
// The label the credentials form names the host by: the second-to-last "_"
// field of the user variable's name.
[[nodiscard]] std::string _credHostLabel(std::string_view userVar);

// The stored form of a password: two base-32 digits per byte, keyed by the
// user name. It keeps a password out of plain sight, nothing more.
[[nodiscard]] std::string _credScramble(std::string_view user, std::string_view password);
// The reverse; false when scrambled is not such a text.
[[nodiscard]] bool _credUnscramble(std::string_view user, std::string_view scrambled,
                                   std::string* password);

// The host field of a destination of connection kind 1..7: kind 1 the third
// and kind 2 the second "\\" field (\\\\host\\share), kinds 4, 6 and 7 the third
// "/" field (ftp://user@host/folder), kind 5 the ":" field whose number is
// the count of colons (user@host:/srv/www); "" for other kinds.
[[nodiscard]] std::string _credHostField(std::string_view destination, int kind);
// The host of a host field: its last "@" part; the user: its first part when
// there are exactly two, else "".
[[nodiscard]] std::string_view _credHostOf(std::string_view field);
[[nodiscard]] std::string_view _credUserOf(std::string_view field);

struct Credentials {
  std::string user;
  std::string password;  // scrambled
};

// The credentials of machine: the assignments of file (empty:
// "credentials") are read, then the variables answer, else the user is
// asked (unless credflag::kNoAsk) with Remember offered (unless
// credflag::kNoRemember), which writes them to file. 0 with the answer, 122
// when the user cancelled or could not be asked, 126 when the two passwords
// typed differ, 163 with the file and line for a line of file that is not
// such an assignment, or the error of reading it.
[[nodiscard]] Code _credGet(int flags, Str file, Str machine, Credentials* out) noexcept;

// Makes file readable and writable by its owner only, creating it empty when
// missing; 175 when that fails.
[[nodiscard]] Code _credFileSecure(const std::string& file) noexcept;

}  // namespace wl
