// Colours for page texts: HTML tags, attributes and comments, the bracket
// macros of sub-pages, and for Markdown texts headings, emphasis and links.
#pragma once

#include <QSyntaxHighlighter>

namespace wl::qt {

class PageHighlighter : public QSyntaxHighlighter {
 public:
  explicit PageHighlighter(QTextDocument* document);
  // Markdown rules on top of the HTML and macro ones (a .md text).
  void setMarkdown(bool markdown);
  [[nodiscard]] bool markdown() const { return markdown_; }

 protected:
  void highlightBlock(const QString& text) override;

 private:
  void pickColours();
  bool markdown_ = false;
  QTextCharFormat tag_, attribute_, value_, macro_, comment_, heading_, emphasis_, strong_, link_,
      code_;
};

}  // namespace wl::qt
