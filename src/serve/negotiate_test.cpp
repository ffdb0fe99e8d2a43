#include "serve/negotiate.h"

#include <gtest/gtest.h>

namespace wl::serve {
namespace {

// The type map as the build leaves it after English, Spanish and French.
constexpr const char* kMap =
    "URI: index\n\n"
    "URI: index_en.html\nContent-type: text/html\nContent-language: en\n\n"
    "URI: index_es.html\nContent-type: text/html\nContent-language: es\n\n"
    "URI: index_fr.html\nContent-type: text/html\nContent-language: fr\n\n";

TEST(TypeMap, VariantsWithoutTheMapsOwnRecord) {
  std::vector<Variant> v = parseTypeMap(kMap);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].uri, "index_en.html");
  EXPECT_EQ(v[1].type, "text/html");
  EXPECT_EQ(v[2].language, "fr");
  // CR LF lines, names in any case, records not ended by a blank line.
  v = parseTypeMap("uri: a.html\r\ncontent-LANGUAGE: ES, en\r\nURI: b.html\r\nContent-Type: text/html\r\n");
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].language, "es");
  EXPECT_EQ(v[1].uri, "b.html");
  EXPECT_TRUE(parseTypeMap("URI: index\n\n").empty());
}

TEST(TypeMap, AcceptLanguageRangesAndQualities) {
  std::vector<LanguageRange> r = parseAcceptLanguage(" es-ES ,es;q=0.9, EN ; q=0.50,*;q=0.1,x;q=2,y;q=abc");
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[0].tag, "es-es");
  EXPECT_DOUBLE_EQ(r[0].q, 1);
  EXPECT_DOUBLE_EQ(r[1].q, 0.9);
  EXPECT_EQ(r[2].tag, "en");
  EXPECT_DOUBLE_EQ(r[2].q, 0.5);
  EXPECT_DOUBLE_EQ(r[3].q, 0.1);
  EXPECT_DOUBLE_EQ(r[4].q, 0);  // out of range: not acceptable
  EXPECT_DOUBLE_EQ(r[5].q, 0);
}

TEST(TypeMap, ChoiceByAcceptLanguage) {
  const std::vector<Variant> v = parseTypeMap(kMap);
  struct Case {
    const char* accept;
    const char* uri;
  } cases[] = {
      {"", "index_en.html"},                       // no header: the first
      {"es", "index_es.html"},
      {"fr;q=0.9", "index_fr.html"},
      {"de, fr;q=0.9, es;q=0.8", "index_fr.html"},  // the best that exists
      {"es;q=0.5, fr;q=0.9", "index_fr.html"},       // q, not order
      {"fr, es", "index_fr.html"},                   // a tie: the range named first
      {"es, fr", "index_es.html"},
      {"*", "index_en.html"},
      {"es;q=0, *", "index_en.html"},                // refused, though "*" takes the rest
      {"de", "index_en.html"},                       // nothing acceptable: the first
      {"xx-unknown;q=0.7", "index_en.html"},
      {"es-MX", "index_es.html"},                    // a region of a language offered
      {"de, es-AR;q=0.5", "index_es.html"},
      {"fr-CA, es;q=0.01", "index_es.html"},         // a real match beats a region's
      {"*;q=0.1, fr", "index_fr.html"},
  };
  for (const Case& c : cases) {
    int k = chooseVariant(v, c.accept);
    ASSERT_GE(k, 0) << c.accept;
    EXPECT_EQ(v[static_cast<std::size_t>(k)].uri, c.uri) << "Accept-Language: " << c.accept;
  }
  EXPECT_EQ(chooseVariant({}, "es"), -1);
  // A region variant is reached from its language.
  std::vector<Variant> regional = {{"a.html", "text/html", "en"}, {"b.html", "text/html", "pt-br"}};
  EXPECT_EQ(chooseVariant(regional, "pt"), 1);
}

}  // namespace
}  // namespace wl::serve
