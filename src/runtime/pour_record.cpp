#include "runtime/pour_record.h"

#include <algorithm>
#include <cstdlib>

namespace wl {
namespace detail {

thread_local constinit PourRecord* t_pour = nullptr;
thread_local constinit std::vector<std::string>* t_wrote = nullptr;
thread_local constinit ReplaceJournal* t_journal = nullptr;
thread_local constinit bool* t_ahead = nullptr;

void pourRead(std::string_view path) noexcept {
  std::vector<std::string>& reads = t_pour->reads;
  // A page reads few files, often the same one again: the last is the likeliest.
  if (std::find(reads.rbegin(), reads.rend(), path) != reads.rend()) return;
  try {
    reads.emplace_back(path);
  } catch (...) {
    t_pour->volatileUse = true;  // out of memory: nothing can be vouched for
  }
}

Code pourEffect() noexcept {
  if (t_ahead) {
    *t_ahead = true;
    return kErrCanceled;
  }
  t_pour->volatileUse = t_pour->effects = true;
  return 0;
}

}  // namespace detail

void _pourWrote(const std::string& path) noexcept {
  if (detail::t_journal) detail::t_journal->replacing(path);
  if (!detail::t_wrote) return;
  try {
    detail::t_wrote->emplace_back(path);
  } catch (...) {
    if (detail::t_pour) detail::t_pour->volatileUse = detail::t_pour->effects = true;
  }
}

std::string _pourEnvValue(const char* value) { return value ? "=" + std::string(value) : ""; }

const char* _pourGetenv(const char* name) noexcept {
  const char* v = std::getenv(name);
  if (PourRecord* p = detail::t_pour) {
    for (const auto& [n, value] : p->env)
      if (n == name) return v;
    try {
      p->env.emplace_back(name, _pourEnvValue(v));
    } catch (...) {
      p->volatileUse = true;  // out of memory: nothing can be vouched for
    }
  }
  return v;
}

}  // namespace wl
