#include "runtime/pour_record.h"

#include <algorithm>
#include <cstdlib>

namespace wl {
namespace detail {

thread_local constinit PourRecord* t_pour = nullptr;

void pourRead(std::string_view path) noexcept {
  std::vector<std::string>& reads = t_pour->reads;
  // A page reads few files, often the same one again: the last is the likeliest.
  if (std::find(reads.rbegin(), reads.rend(), path) == reads.rend()) reads.emplace_back(path);
}

}  // namespace detail

const char* _pourGetenv(const char* name) noexcept {
  _pourVolatile();
  return std::getenv(name);
}

}  // namespace wl
