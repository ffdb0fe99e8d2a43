// The user guide against the program: every function an expression can call
// and every page directive has its entry, and the guide names no function
// that does not exist.
#include <regex>
#include <set>
#include <string>

#include "app/main_window.h"
#include "app/test_support.h"
#include "runtime/fn.h"
#include "runtime/tables.h"
#include "site/directives.h"

namespace wl::testing {
namespace {

class GuideTest : public AppTest {
 protected:
  std::string page(const char* name) {
    std::string text = slurp(_guideFolder() + "/" + name);
    EXPECT_FALSE(text.empty()) << _guideFolder() << "/" << name;
    return text;
  }
};

std::set<std::string> split(std::string_view list, char sep) {
  std::set<std::string> names;
  while (!list.empty()) {
    const std::size_t cut = list.find(sep);
    if (cut != 0) names.emplace(list.substr(0, cut));
    if (cut == std::string_view::npos) break;
    list.remove_prefix(cut + 1);
  }
  return names;
}

TEST_F(GuideTest, ListsEveryFunctionAndNoOther) {
  const std::string html = page("functions.html");
  std::set<std::string> documented;
  const std::regex entry(R"re(<code class="fn">([^<]+)</code>)re");
  for (std::sregex_iterator it(html.begin(), html.end(), entry), end; it != end; ++it)
    documented.insert((*it)[1]);

  // The desktop's start registers the page and HTML functions beside the built-ins.
  const std::set<std::string> callable = split(_tabGet(tab::kApp, tab::kFuncList).view(), '\0');
  ASSERT_GT(callable.size(), static_cast<std::size_t>(kFnFixed));
  for (const std::string& name : callable)
    EXPECT_TRUE(documented.count(name)) << name << " is missing from functions.html";
  for (const std::string& name : documented)
    EXPECT_GT(_fnFind(Str::of(name)), 0) << name << " in functions.html is no function";
}

TEST_F(GuideTest, GivesEveryDirectiveASection) {
  const std::string html = page("directives.html");
  for (const std::string& name : split(kDirectiveList, ','))
    EXPECT_NE(html.find("<h3 id=\"" + name + "\">" + name + "</h3>"), std::string::npos) << name;
}

}  // namespace
}  // namespace wl::testing
