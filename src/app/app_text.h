// Small text and file helpers the desktop commands share.
#pragma once

#include <string>
#include <vector>

#include "runtime/str.h"

namespace wl::apptext {

// The whole file as it is on disk; "" when it cannot be read (*exists false).
std::string readText(const std::string& path, bool* exists = nullptr);
std::string replaceAll(const std::string& s, const std::string& what, const std::string& with);
std::vector<std::string> formValues(const std::string& list);
// A text variable's value; "" when it has none.
std::string varText(const char* name);
// s without blanks, tabs and line ends at either end.
std::string trimmed(std::string s);
// 131 with file as the detail text.
[[nodiscard]] Code fileIoError(const std::string& file);

}  // namespace wl::apptext
