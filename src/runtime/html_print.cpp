// The stack of open elements, the output of lines with their indentation,
// and HTML encoding.
#include <atomic>
#include <string>
#include <string_view>

#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/host.h"
#include "runtime/html.h"
#include "runtime/stack.h"
#include "runtime/vars.h"

namespace wl {

namespace {

struct Open {
  std::uint8_t tag;
  std::uint8_t level;
};

struct HtmlState {
  int depth = 0;
  Open open[kHtmlStackSize] = {};
  HtmlOutput out;
  std::string line;  // the bytes of one output line, reused
  // A textarea opened by an earlier text is still open: its content lines,
  // written one call at a time, stay unchanged too.
  bool inTextarea = false;
  // The elements left open shape what the next page's writer closes; the
  // output and the line buffer are each page's own.
  void digest(DigestFeed feed, void* arg) const {
    if (depth == 0 && !inTextarea) return;
    feed(arg, &depth, sizeof depth);
    for (int i = 0; i < depth && i < kHtmlStackSize; ++i) {
      feed(arg, &open[i].tag, 1);
      feed(arg, &open[i].level, 1);
    }
    feed(arg, &inTextarea, sizeof inTextarea);
  }
};

HtmlState& htmlState() { return _ctxState<HtmlState>(); }
std::atomic<HtmlErrorTextFn> errorTextFn{nullptr};

[[nodiscard]] Code writeStdout(Str bytes) {
  if (bytes.empty()) return kOk;
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() ? kOk : kErrDisk;
}

[[nodiscard]] Code writeLine(std::string_view line) {
  Str bytes = Str::of(htmlState().line);
  HtmlOutput out = htmlState().out;
  if (out.write && _sysInt(sys::kOutHnd) != 0) {
    Code c = out.write(out.user, bytes);
    if (c) {
      Mark m = _stackMark();
      _hostLog(_strConcat("HtmlPrint: "_s, Str::of(line)));
      _stackRelease(m);
    }
    return c;
  }
  return writeStdout(bytes);
}

Str errorText(Code code) {
  if (HtmlErrorTextFn fn = errorTextFn) return fn(code);
  StackWriter w;
  w.put("Error  ");
  w.put(_hostErrorName(code));
  Str detail = _errorDetailText();
  if (!detail.empty()) {
    w.put(": ");
    w.put(detail);
  }
  return w.finish();
}

[[nodiscard]] Code appendToString(void* user, Str bytes) {
  static_cast<std::string*>(user)->append(bytes.view());
  return kOk;
}

[[nodiscard]] Code appendToFile(void* user, Str bytes) {
  if (bytes.empty()) return kOk;
  auto* f = static_cast<std::FILE*>(user);
  return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() ? kOk : kErrDisk;
}

}  // namespace

// ---- element stack ----

int _htmlDepth() noexcept {
  return htmlState().depth;
}

void _htmlReset() noexcept {
  htmlState().depth = 0;
  htmlState().out.lineOpen = false;
  htmlState().inTextarea = false;
  (void)_htmlWord(hw::kH, 1);
}

Code _htmlOpen(int tag, const HtmlElement& e) noexcept {
  StackScope sc;
  Str text = _htmlElementText(tag, e);
  if (text.isError()) return text.code();
  Str line = _strConcat(text, "\n"_s);
  if (line.isError()) return line.code();
  Code c = _htmlPrint(htmlState().depth, line);
  if (htmlState().depth < kHtmlStackSize) {
    // The level the tag was written with (h#), for its closing tag.
    Str h = _htmlWord(hw::kH, -1);
    htmlState().open[htmlState().depth] = {static_cast<std::uint8_t>(tag),
                               static_cast<std::uint8_t>(h.size() > 1 ? h[1] - '0' : 1)};
  }
  ++htmlState().depth;
  return c;
}

Code _htmlClose(int depth) noexcept {
  int target = depth < 0 ? htmlState().depth + depth : depth;
  if (target < 0) target = 0;
  Code first = kOk;
  while (htmlState().depth > target) {
    int d = --htmlState().depth;
    if (d >= kHtmlStackSize) continue;
    Open o = htmlState().open[d];
    if (o.tag == hw::kInput || o.tag == hw::kImg) continue;
    Mark m = _stackMark();
    int lastLevel = _htmlWord(hw::kH, -1)[1] - '0';
    StackWriter w;
    w.put("</");
    w.put(_htmlWord(o.tag, o.level));
    w.put(">\n");
    Code c = _htmlPrint(d, w.finish());
    (void)_htmlWord(hw::kH, lastLevel);  // closing does not change the level used last
    _stackRelease(m);
    if (c && !first) first = c;
  }
  return first;
}

// ---- output ----

HtmlOutput _htmlSetOutput(HtmlOutput out) noexcept {
  HtmlOutput prev = htmlState().out;
  htmlState().out = out;
  return prev;
}

HtmlOutput _htmlGetOutput() noexcept {
  return htmlState().out;
}

HtmlOutputScope::HtmlOutputScope(Code (*write)(void*, Str), void* user) noexcept
    : previous_(_htmlSetOutput(HtmlOutput{write, user})), previousHandle_(_sysInt(sys::kOutHnd)) {
  _sysIntSet(sys::kOutHnd, 1);
}

HtmlOutputScope::HtmlOutputScope(std::string* buffer) noexcept
    : HtmlOutputScope(appendToString, buffer) {}

HtmlOutputScope::HtmlOutputScope(std::FILE* file) noexcept : HtmlOutputScope(appendToFile, file) {}

HtmlOutputScope::~HtmlOutputScope() {
  _htmlSetOutput(previous_);
  _sysIntSet(sys::kOutHnd, previousHandle_);
}

void _htmlSetErrorText(HtmlErrorTextFn fn) noexcept {
  errorTextFn = fn;
}

namespace {

// Whether line holds "<textarea" or "</textarea" (most lines hold neither,
// and looking at each "<" is cheaper than a substring search).
bool holdsTextarea(std::string_view line) {
  constexpr std::string_view kTag = "textarea";
  if (line.find('x') == std::string_view::npos) return false;  // rare in markup and text
  for (std::size_t i = line.find('<'); i != std::string_view::npos; i = line.find('<', i + 1)) {
    std::string_view after = line.substr(i + 1);
    if (!after.empty() && after[0] == '/') after.remove_prefix(1);
    if (after.substr(0, kTag.size()) == kTag) return true;
  }
  return false;
}

// The lines of text, the last one ended by a line feed when feedAtEnd (as
// if text had one more "\n").
[[nodiscard]] Code printLines(int depth, Str text, bool feedAtEnd) {
  if (_sysFlag(sys::kAuxStat, aux::kNoPrint)) return kOk;
  Mark m = _stackMark();
  bool tail = feedAtEnd;  // the added line feed is still to be written
  if (text.isError()) {
    Str e = errorText(text.code());
    text = e.isError() ? Str() : _strConcat(e, "\n"_s);
    if (text.isError()) text = Str();
    tail = false;  // an error text is one line, ended already
  }
  // One lookup for the whole text: the state is the context's and stays put.
  HtmlState& st = htmlState();
  if (depth < 0) depth = st.depth;
  std::string_view v = text.view();
  bool raw = st.inTextarea;
  Code result = kOk;
  std::size_t start = 0;
  while (start < v.size() || tail) {
    std::size_t nl = v.find('\n', start);
    bool feed = nl != std::string_view::npos;
    std::string_view line = v.substr(start, (feed ? nl : v.size()) - start);
    start = feed ? nl + 1 : v.size();
    if (!feed && tail) {
      feed = true;
      tail = false;
    }
    // Most lines hold no textarea: one forward search rules both tags out.
    if (holdsTextarea(line)) {
      std::size_t open = line.rfind("<textarea"), close = line.rfind("</textarea");
      if (open != std::string_view::npos) raw = true;
      if (open != std::string_view::npos && (close == std::string_view::npos || close < open))
        st.inTextarea = true;
      else if (close != std::string_view::npos)
        st.inTextarea = false;
    }
    std::string& out = st.line;
    out.clear();
    if (raw) {
      out.append(line);
    } else {
      int levels = depth;
      std::size_t i = 0, blanks = 0;
      for (; i < line.size(); ++i) {
        if (line[i] == '\t')
          levels += 4;
        else if (line[i] == ' ')
          ++blanks;
        else
          break;
      }
      levels += static_cast<int>(blanks / 2);
      std::string_view content = line.substr(i);
      // Text after a directive's output on the same line: indenting it would
      // put blanks inside a word or an address.
      if (!content.empty() && content != "\r" && !st.out.lineOpen) {
        out.append(static_cast<std::size_t>(levels / 4), '\t');
        out.append(static_cast<std::size_t>(levels % 4) * 2, ' ');
      }
      out.append(content);
    }
    if (feed) out.push_back('\n');
    Code c = writeLine(line);
    if (feed || !out.empty()) st.out.lineOpen = !feed;
    if (c) {
      result = c;
      break;
    }
  }
  return _stackReturnCode(m, result);
}

}  // namespace

Code _htmlPrint(int depth, Str text) noexcept {
  return printLines(depth, text, false);
}

Code _htmlPrintLine(int depth, Str text) noexcept {
  return printLines(depth, text, true);
}

// ---- encoding ----

Str _htmlEncode(Str text, int flags) noexcept {
  if (text.isError()) return text;
  Mark m = _stackMark();
  StackWriter w;
  std::string_view v = text.view();
  for (std::size_t i = 0; i < v.size(); ++i) {
    char c = v[i];
    switch (c) {
      case '&':
        w.put("&amp;");
        break;
      case '<':
        w.put("&lt;");
        break;
      case '>':
        w.put("&gt;");
        break;
      case '"':
        w.put((flags & henc::kQuotes) ? "&quot;" : "\"");
        break;
      case '\'':
        w.put((flags & henc::kQuotes) ? "&#39;" : "'");
        break;
      case '\t':
      case ' ': {
        if (c == '\t' && !(flags & henc::kTabs)) {
          w.put(c);
          break;
        }
        // A run of blanks (tabs counting four when expanded).
        std::size_t n = 0;
        std::size_t j = i;
        for (; j < v.size(); ++j) {
          if (v[j] == ' ')
            ++n;
          else if (v[j] == '\t' && (flags & henc::kTabs))
            n += 4;
          else
            break;
        }
        i = j - 1;
        if (flags & henc::kBlanks) {
          for (std::size_t k = 1; k < n; ++k) w.put("&nbsp;");
          w.put(' ');
        } else {
          for (std::size_t k = 0; k < n; ++k) w.put(' ');
        }
        break;
      }
      default:
        w.put(c);
    }
  }
  return _stackReturn(m, w.finish());
}

}  // namespace wl
