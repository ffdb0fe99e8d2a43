/*
 * Colours a text block by block with regular-expression rules: the Markdown rules first when
 * markdown_ is set, then tags with their attribute names and quoted values, then bracket macros,
 * and comments last so their format overwrites whatever earlier rules set inside them. Each
 * pattern is compiled once per thread. A comment still open at a block's end is carried into the
 * next block through the block state kInComment. The colours follow the palette's lightness and
 * are picked again whenever the Markdown setting changes.
 */
#include "qt/highlighter.h"

#include <QGuiApplication>
#include <QPalette>
#include <QRegularExpression>
#include <map>

namespace wl::qt {
namespace {

constexpr int kInComment = 1;

// The key is the literal's address, not its text, so each call site gets its own compiled entry;
// thread_local gives every thread a separate map.
const QRegularExpression& re(const char* pattern) {
  // One compiled pattern per literal; the patterns below are all literals.
  thread_local std::map<const char*, QRegularExpression> cache;
  auto it = cache.find(pattern);
  if (it == cache.end()) it = cache.emplace(pattern, QRegularExpression(pattern)).first;
  return it->second;
}

}  // namespace

PageHighlighter::PageHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
  pickColours();
}

void PageHighlighter::setMarkdown(bool markdown) {
  // An unchanged setting returns early and spares a whole-document rehighlight.
  if (markdown == markdown_) return;
  markdown_ = markdown;
  pickColours();
  rehighlight();
}

void PageHighlighter::pickColours() {
  // Hues readable on the palette's own base, light or dark.
  const bool dark = QGuiApplication::palette().color(QPalette::Base).lightness() < 128;
  auto colour = [dark](const char* light, const char* onDark) {
    QTextCharFormat f;
    f.setForeground(QColor(dark ? onDark : light));
    return f;
  };
  tag_ = colour("#1a5fb4", "#8cb8ff");
  attribute_ = colour("#a15c00", "#f0b35a");
  value_ = colour("#26803a", "#8fd694");
  macro_ = colour("#8f2ca0", "#e29cf0");
  macro_.setFontWeight(QFont::Bold);
  comment_ = colour("#77767b", "#9a9996");
  comment_.setFontItalic(true);
  heading_ = colour("#1a5fb4", "#8cb8ff");
  heading_.setFontWeight(QFont::Bold);
  emphasis_.setFontItalic(true);
  strong_.setFontWeight(QFont::Bold);
  link_ = colour("#1c71d8", "#99c1f1");
  link_.setFontUnderline(true);
  code_ = colour("#a51d2d", "#f66151");
}

void PageHighlighter::highlightBlock(const QString& text) {
  if (markdown_) {
    // One to six '#' and a blank make the whole line a heading.
    if (re("^#{1,6}\\s").match(text).hasMatch()) setFormat(0, int(text.size()), heading_);
    // The backreference makes "__" close only "__"; the lazy body splits "**a** and **b**" into
    // two bold runs.
    for (auto it = re("(\\*\\*|__)(?=\\S)(.+?)(?<=\\S)\\1").globalMatch(text); it.hasNext();) {
      auto m = it.next();
      setFormat(int(m.capturedStart()), int(m.capturedLength()), strong_);
    }
    // The lookarounds refuse a marker next to another marker or a word character, so
    // "snake_case_name" and the inner marks of "**x**" are not taken as emphasis.
    for (auto it = re("(?<![*_\\w])([*_])(?=[^\\s*_])(.+?)(?<=[^\\s*_])\\1(?![*_\\w])").globalMatch(text);
         it.hasNext();) {
      auto m = it.next();
      setFormat(int(m.capturedStart()), int(m.capturedLength()), emphasis_);
    }
    for (auto it = re("!?\\[[^\\]]*\\]\\([^)]*\\)").globalMatch(text); it.hasNext();) {
      auto m = it.next();
      setFormat(int(m.capturedStart()), int(m.capturedLength()), link_);
    }
    for (auto it = re("`[^`]+`").globalMatch(text); it.hasNext();) {
      auto m = it.next();
      setFormat(int(m.capturedStart()), int(m.capturedLength()), code_);
    }
  }
  // The closing '>' is optional so a tag broken over lines still colours; "<!--" needs a letter
  // after '!' and so is left to the comment pass.
  for (auto it = re("<[/!?]?[A-Za-z][^<>]*>?").globalMatch(text); it.hasNext();) {
    auto m = it.next();
    const int start = int(m.capturedStart());
    const QString inside = m.captured();
    setFormat(start, int(inside.size()), tag_);
    // Offsets are relative to the tag's own text, hence start is added.
    for (auto a = re("\\s([A-Za-z_:][-\\w:.]*)").globalMatch(inside); a.hasNext();) {
      auto n = a.next();
      setFormat(start + int(n.capturedStart(1)), int(n.capturedLength(1)), attribute_);
    }
    // An unclosed quote still colours the value up to the tag's end.
    for (auto v = re("=\\s*(\"[^\"]*\"?|'[^']*'?)").globalMatch(inside); v.hasNext();) {
      auto n = v.next();
      setFormat(start + int(n.capturedStart(1)), int(n.capturedLength(1)), value_);
    }
  }
  // A macro is "[NAME]", "[NAME$]" or "[FN$name(args)]".
  for (auto it = re("\\[(?:FN\\$[A-Za-z_]\\w*\\([^\\]]*\\)|[A-Za-z_][\\w$]*)\\]").globalMatch(text);
       it.hasNext();) {
    auto m = it.next();
    // "[text](url)" is a Markdown link, not a macro.
    if (markdown_ && m.capturedEnd() < text.size() && text[m.capturedEnd()] == '(') continue;
    setFormat(int(m.capturedStart()), int(m.capturedLength()), macro_);
  }
  // Comments last: what lies inside one is no tag or macro.
  setCurrentBlockState(0);
  // A block continuing an open comment starts inside it at column 0.
  qsizetype from = previousBlockState() == kInComment ? 0 : text.indexOf("<!--");
  while (from >= 0) {
    // Searching from from + 4 skips the opener itself, so "<!-->" is not closed by its own dashes;
    // only the continued first comment searches from 0.
    const qsizetype end = text.indexOf("-->", previousBlockState() == kInComment && from == 0 ? 0 : from + 4);
    if (end < 0) {
      setFormat(int(from), int(text.size() - from), comment_);
      setCurrentBlockState(kInComment);
      break;
    }
    // The + 3 takes in the "-->" itself.
    setFormat(int(from), int(end + 3 - from), comment_);
    from = text.indexOf("<!--", end + 3);
  }
}

}  // namespace wl::qt
