/*
 * Negotiates which variant of a page to serve. A type map's text is parsed into Variant records,
 * and an Accept-Language header is parsed into ranges with q values. chooseVariant parses the
 * header, scores each variant's language against the ranges with languageScore, and returns the
 * index with the highest q. Ties go to the lowest range order, then to the earlier variant.
 */
#include "serve/negotiate.h"

#include <cctype>
#include <cstdlib>
#include <limits>

namespace wl::serve {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// qvalue -> ( "0" [ "." 0*3DIGIT ] ) | ( "1" [ "." 0*3("0") ] ); else 0.
double qValue(std::string_view v) {
  // "0.xxx" is the longest legal form at five characters, so anything longer is rejected before
  // parsing.
  if (v.empty() || v.size() > 5 || (v[0] != '0' && v[0] != '1')) return 0;
  if (v.size() > 1 && v[1] != '.') return 0;
  double q = v[0] - '0';
  double scale = 0.1;
  for (std::size_t i = 2; i < v.size(); ++i, scale /= 10) {
    if (!std::isdigit(static_cast<unsigned char>(v[i]))) return 0;
    q += (v[i] - '0') * scale;
  }
  // The loop accepts any three digits after "1.", so "1.5" reaches 1.5 here and is turned into 0.
  return q > 1 ? 0 : q;
}

struct Score {
  double q = 0;
  // Ties between equal q values go to the lowest order. A "*" match gets ranges.size(), which
  // ranks it after every named range.
  std::size_t order = std::numeric_limits<std::size_t>::max();  // the range's place
};

Score languageScore(const std::string& language, const std::vector<LanguageRange>& ranges) {
  Score best;
  std::size_t bestLength = 0;
  bool matched = false;
  for (std::size_t k = 0; k < ranges.size(); ++k) {
    const std::string& tag = ranges[k].tag;
    bool match = tag == language ||
                 (language.size() > tag.size() && language.compare(0, tag.size(), tag) == 0 &&
                  language[tag.size()] == '-');
    // Only a strictly longer tag replaces the current best, so for equal lengths the first range
    // listed is kept. A matched q of 0 still counts as a match, which keeps "*" from rescuing a
    // language that was refused.
    if (match && (!matched || tag.size() > bestLength)) {
      best = {ranges[k].q, k};
      bestLength = tag.size();
      matched = true;
    }
  }
  if (matched) return best;
  for (std::size_t k = 0; k < ranges.size(); ++k) {
    // This is reached only when no range named the language or one of its prefixes.
    if (ranges[k].tag == "*") return {ranges[k].q, ranges.size()};
  }
  // "en-gb" asked, "en" offered: better than nothing.
  for (std::size_t k = 0; k < ranges.size(); ++k) {
    const std::string& tag = ranges[k].tag;
    if (!language.empty() && tag.size() > language.size() &&
        tag.compare(0, language.size(), language) == 0 && tag[language.size()] == '-')
      return {ranges[k].q / 1000, k};
  }
  // Nothing matched, so the default q of 0 is returned and chooseVariant skips this variant.
  return best;
}

}  // namespace

std::vector<Variant> parseTypeMap(std::string_view text) {
  std::vector<Variant> out;
  Variant v;
  auto flush = [&] {
    // A record needs a URI plus a type or a language. This drops the map's own "URI: index"
    // record.
    if (!v.uri.empty() && (!v.type.empty() || !v.language.empty())) out.push_back(v);
    v = Variant();
  };
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty()) {
      flush();
      continue;
    }
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name = lower(trim(line.substr(0, colon)));
    std::string_view value = trim(line.substr(colon + 1));
    if (name == "uri") {
      // A second URI line starts a new record even without a blank line between them.
      if (!v.uri.empty()) flush();
      v.uri = std::string(value);
    } else if (name == "content-type") {
      v.type = std::string(value);
    } else if (name == "content-language") {
      // The first of a list of languages speaks for the variant.
      v.language = lower(trim(value.substr(0, value.find(','))));
    }
  }
  flush();
  return out;
}

std::vector<LanguageRange> parseAcceptLanguage(std::string_view header) {
  std::vector<LanguageRange> out;
  while (!header.empty()) {
    std::size_t comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    std::size_t semi = item.find(';');
    std::string tag = lower(trim(item.substr(0, semi)));
    // Empty items, as in "a,,b" or a trailing comma, are skipped.
    if (tag.empty()) continue;
    LanguageRange r{tag, 1};
    while (semi != std::string_view::npos) {
      item = item.substr(semi + 1);
      semi = item.find(';');
      std::string_view param = trim(item.substr(0, semi));
      // If several q parameters appear, the last one wins.
      if (param.size() >= 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=')
        r.q = qValue(trim(param.substr(2)));
    }
    out.push_back(r);
  }
  return out;
}

int chooseVariant(const std::vector<Variant>& variants, std::string_view acceptLanguage) {
  if (variants.empty()) return -1;
  std::vector<LanguageRange> ranges = parseAcceptLanguage(acceptLanguage);
  if (ranges.empty()) return 0;
  int chosen = -1;
  Score best;
  for (std::size_t i = 0; i < variants.size(); ++i) {
    // A variant with no language ranks below any real match and after every range, but it stays
    // acceptable.
    Score s = variants[i].language.empty() ? Score{0.001, ranges.size()}
                                           : languageScore(variants[i].language, ranges);
    if (s.q <= 0) continue;
    if (chosen < 0 || s.q > best.q || (s.q == best.q && s.order < best.order)) {
      chosen = static_cast<int>(i);
      best = s;
    }
  }
  // When no variant scored above 0, the first variant is served instead of nothing.
  return chosen < 0 ? 0 : chosen;
}

}  // namespace wl::serve
