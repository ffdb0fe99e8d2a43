/*
 * Turns Markdown into HTML with cmark-gfm and its table, strikethrough, autolink and tasklist
 * extensions. _markdownHtml parses the text and gathers raw HTML, link and heading nodes in one
 * walk, then edits the tree. Raw HTML is freed unless allowed, link targets pass through the
 * caller's hook or become "#" when their scheme is dangerous, and each heading is swapped for a
 * custom block that carries an id from _markdownSlug. The document is then rendered with the
 * unsafe option, since the filtering already happened on the tree.
 */
#include "site/markdown.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace wl {
namespace {

constexpr const char* kExtensions[] = {"table", "strikethrough", "autolink", "tasklist"};

// These deleters release the parser, the tree and the rendered strings on every early return.
struct ParserFree {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeFree {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct CharFree {
  void operator()(char* s) const { std::free(s); }
};
using ParserPtr = std::unique_ptr<cmark_parser, ParserFree>;
using NodePtr = std::unique_ptr<cmark_node, NodeFree>;
using CharPtr = std::unique_ptr<char, CharFree>;

// The words of a heading: its text and code spans, markup left out.
std::string plainText(cmark_node* node) {
  std::string out;
  // The function recurses into emphasis, links and other containers so only literal text remains:
  // "Prices & *rooms*" yields "Prices & rooms".
  for (cmark_node* c = cmark_node_first_child(node); c; c = cmark_node_next(c)) {
    const cmark_node_type t = cmark_node_get_type(c);
    if (t == CMARK_NODE_TEXT || t == CMARK_NODE_CODE) {
      if (const char* s = cmark_node_get_literal(c)) out += s;
    } else if (t == CMARK_NODE_SOFTBREAK || t == CMARK_NODE_LINEBREAK) {
      out += ' ';
    } else {
      out += plainText(c);
    }
  }
  return out;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k) {
    char c = s[k];
    // Only the checked text is lowered, so prefix must already be in lower case.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[k]) return false;
  }
  return true;
}

// Schemes that run code or reach the reader's own files; pictures as data
// stay, as the safe renderer allows them for images.
bool dangerousUrl(std::string_view url, bool image) {
  while (!url.empty() && static_cast<unsigned char>(url.front()) <= ' ') url.remove_prefix(1);
  // Leading blanks and control characters are skipped first, so " javascript:" is caught as well.
  // For images, data of the four listed picture types passes before the general data: check; any
  // other data: target counts as dangerous.
  if (image) {
    for (const char* ok :
         {"data:image/png", "data:image/gif", "data:image/jpeg", "data:image/webp"})
      if (startsWithNoCase(url, ok)) return false;
  }
  for (const char* bad : {"javascript:", "vbscript:", "file:", "data:"})
    if (startsWithNoCase(url, bad)) return true;
  return false;
}

struct Walk {
  std::vector<cmark_node*> html, links, headings;
};

// Nodes are only gathered here; all edits happen after the iterator is freed.
Walk collect(cmark_node* doc) {
  Walk w;
  cmark_iter* it = cmark_iter_new(doc);
  for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
    // Only enter events count, so each container is recorded once and not again at its exit.
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node* n = cmark_iter_get_node(it);
    switch (cmark_node_get_type(n)) {
      case CMARK_NODE_HTML_BLOCK:
      case CMARK_NODE_HTML_INLINE:
        w.html.push_back(n);
        break;
      case CMARK_NODE_LINK:
      case CMARK_NODE_IMAGE:
        w.links.push_back(n);
        break;
      case CMARK_NODE_HEADING:
        w.headings.push_back(n);
        break;
      default:
        break;
    }
  }
  cmark_iter_free(it);
  return w;
}

// A link's text in its place, without the link.
void unwrap(cmark_node* link) {
  while (cmark_node* c = cmark_node_first_child(link)) cmark_node_insert_before(link, c);
  // By now every child has moved in front of the link, in its old order, so the link is empty when
  // it is freed.
  cmark_node_free(link);
}

// A heading becomes a block written as is: "<hN id=...>", its inlines as
// the renderer writes them, "</hN>".
bool giveId(cmark_node* heading, const std::string& id, int options, cmark_llist* extensions) {
  const std::string level = std::to_string(cmark_node_get_heading_level(heading));
  // The heading is rendered alone, for example "<h2>Prices &amp; rooms</h2>\n", and the open and
  // close tags are cut off to keep its inner HTML.
  CharPtr inner(cmark_render_html(heading, options, extensions));
  if (!inner) return false;
  std::string body(inner.get());
  const std::string open = "<h" + level + ">", close = "</h" + level + ">\n";
  if (body.starts_with(open)) body.erase(0, open.size());
  if (body.ends_with(close)) body.resize(body.size() - close.size());
  // With id "prices--rooms" this gives "<h2 id="prices--rooms">…</h2>". The id is inserted
  // unescaped; a slug holds no quote or angle bracket.
  const std::string html = "<h" + level + " id=\"" + id + "\">" + body + "</h" + level + ">";
  cmark_node* block = cmark_node_new(CMARK_NODE_CUSTOM_BLOCK);
  if (!block) return false;
  // Under the unsafe option the custom block prints its on_enter text as it stands and nothing on
  // exit.
  if (!cmark_node_set_on_enter(block, html.c_str()) || !cmark_node_set_on_exit(block, "") ||
      !cmark_node_replace(heading, block)) {
    // On failure the new block is freed, the heading stays, and the caller reports a memory error.
    cmark_node_free(block);
    return false;
  }
  // The replace has unlinked the heading, so it is freed alone.
  cmark_node_free(heading);
  return true;
}

}  // namespace

// Letters are lowered, digits, "_", "-" and bytes from 0x80 up are kept, blanks and tabs become
// "-", and other ASCII is dropped. "Prices & rooms" gives "prices--rooms": the "&" goes and both
// blanks remain.
std::string _markdownSlug(std::string_view words) {
  std::string out;
  for (char ch : words) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z')
      out += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c >= 0x80)
      out += ch;  // bytes of other scripts are letters as far as an id goes
    else if (c == ' ' || c == '\t')
      out += '-';
  }
  return out;
}

Code _markdownHtml(std::string_view text, const MarkdownOptions& options,
                   std::string* html) noexcept try {
  static std::once_flag registered;
  // The core extensions are registered once per process, and call_once keeps this safe across
  // threads.
  std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
  // Our own pass drops raw HTML and unsafe targets, so the renderer may
  // write what is left, the headings' blocks among it, as it is.
  const int renderOptions = CMARK_OPT_UNSAFE;
  // Parsing uses the default options; the unsafe option applies only to rendering.
  ParserPtr parser(cmark_parser_new(CMARK_OPT_DEFAULT));
  if (!parser) return kErrMemory;
  for (const char* name : kExtensions) {
    cmark_syntax_extension* ext = cmark_find_syntax_extension(name);
    // A missing extension is reported as a memory error too.
    if (!ext || !cmark_parser_attach_syntax_extension(parser.get(), ext)) return kErrMemory;
  }
  cmark_parser_feed(parser.get(), text.data(), text.size());
  NodePtr doc(cmark_parser_finish(parser.get()));
  if (!doc) return kErrMemory;
  // This list belongs to the parser, so the parser must outlive every render below.
  cmark_llist* extensions = cmark_parser_get_syntax_extensions(parser.get());

  Walk w = collect(doc.get());
  if (!options.rawHtml) {
    for (cmark_node* n : w.html) cmark_node_free(n);  // frees unlink first
  }
  for (cmark_node* n : w.links) {
    const char* url = cmark_node_get_url(n);
    std::string_view target = url ? url : "";
    const bool image = cmark_node_get_type(n) == CMARK_NODE_IMAGE;
    std::optional<std::string> to;
    // Images never reach the hook. A nullopt result keeps the target as written.
    if (!image && options.link) to = options.link(target);
    // An empty result replaces the link by its text: "[*g*](gone.md)" becomes "<em>g</em>".
    if (to && to->empty()) {
      unwrap(n);
      continue;
    }
    // Targets the hook rewrote are used as given. Only targets it left alone are checked for
    // dangerous schemes, and only when rawHtml is off.
    if (!to && !options.rawHtml && dangerousUrl(target, image)) to = "#";
    if (to && !cmark_node_set_url(n, to->c_str())) return kErrMemory;
  }
  std::unordered_map<std::string, int> seen;
  for (cmark_node* h : w.headings) {
    std::string id = _markdownSlug(plainText(h));
    // A heading without words, such as "#  ", gets "section".
    if (id.empty()) id = "section";
    // seen counts each slug, so a second "prices--rooms" gets "-1" and a third gets "-2".
    const int repeat = seen[id]++;
    if (repeat) id += "-" + std::to_string(repeat);
    if (!giveId(h, id, renderOptions, extensions)) return kErrMemory;
  }
  CharPtr out(cmark_render_html(doc.get(), renderOptions, extensions));
  if (!out) return kErrMemory;
  *html = out.get();
  return kOk;
} catch (const std::bad_alloc&) {
  return kErrMemory;
}

}  // namespace wl
