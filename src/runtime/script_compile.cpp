// Compiling scripts: source lines into statements (pass 1), then jump
// targets from labels and from block matching (pass 2).
#include <string_view>

#include "runtime/error.h"
#include "runtime/format.h"
#include "runtime/list.h"
#include "runtime/script.h"
#include "runtime/script_reader.h"
#include "runtime/script_state.h"
#include "runtime/stack.h"
#include "runtime/text.h"

namespace wl {
namespace {

// Targets are uint16 and kNoTarget (65535) means none; an opener's target is its closer's index
// plus one, so with at most 65534 statements that value stays at most 65534.
constexpr std::size_t kMaxStatements = kNoTarget - 1;  // so "after the last" still fits
// A label name longer than this is cut in the "not found" detail.
constexpr std::size_t kMaxLabelInDetail = 200;

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Splits at the first blank or tab: the word before it and the trimmed rest.
std::string_view firstWord(std::string_view s, std::string_view* rest) {
  // With no blank or tab, the word is the whole of s and rest is empty.
  std::size_t end = s.find_first_of(" \t");
  *rest = end == s.npos ? std::string_view() : trimBlanks(s.substr(end));
  return s.substr(0, end);
}

// The keyword number of word (exactly, then upper-cased); 0 for none.
int keywordNumber(std::string_view word) {
  Str list = _strMake(kScriptKeywords);
  // The upper-cased copy is made after the mark and given back with it. An exact match is tried
  // first: "PRINT" gives 34 at once, while "print" only matches through the upper-cased lookup.
  Mark m = _stackMark();
  int k = _listFind(list, Str::of(word), ',');
  if (!k) k = _listFind(list, _strCase(Str::of(word), 1), ',');
  _stackRelease(m);
  return k;
}

bool isCloser(int k) {
  return k == kw::kEndif || k == kw::kLoop || k == kw::kLoopWhile || k == kw::kLoopUntil ||
         k == kw::kElse;
}
// ELSE is both closer and opener: it ends the IF block and starts the block that ENDIF ends.
bool isOpener(int k) {
  return k == kw::kElse || k == kw::kIf || k == kw::kIfTrue || k == kw::kDoWhile ||
         k == kw::kIfFalse || k == kw::kDoUntil || k == kw::kDo;
}
bool isIf(int k) { return k == kw::kIf || k == kw::kIfTrue || k == kw::kIfFalse; }
bool isDo(int k) { return k == kw::kDo || k == kw::kDoWhile || k == kw::kDoUntil; }
// Whether closer ends a block opened by opener: ELSE and ENDIF end an IF
// (ENDIF also an ELSE), the LOOPs end a DO. A LOOP that took an IF as its
// opener would jump back to the IF for ever.
bool closes(int closer, int opener) {
  // A LOOP after an IF, or an ELSE after a DO, falls through to false here.
  if (closer == kw::kElse) return isIf(opener);
  if (closer == kw::kEndif) return isIf(opener) || opener == kw::kElse;
  return isDo(opener);
}

}  // namespace

// Builds a Script in two passes. As a friend of Script it fills the private tables directly.
class ScriptCompiler {
 public:
  explicit ScriptCompiler(Str name) : s_(std::make_shared<Script>()) { s_->name_ = name.str(); }

  // script -> { line } ; then the jump targets
  [[nodiscard]] Code compile(LineReader& reader) {
    SourceLine l;
    // Stops at the first failing line. A false from next means either the end or a reader failure,
    // which status() tells apart. The reader leaves recording to its caller, so the code is
    // recorded here with the compiler's source.
    while (reader.next(&l)) {
      if (Code c = line(l)) return c;
    }
    if (Code c = reader.status()) return _errorRecord(c, src::kExecCompiler);
    return targets();
  }

  // Only complete after compile has returned kOk.
  std::shared_ptr<Script> script() { return s_; }

 private:
  // line -> remark | ":" label | keyword [ operand ] | expression
  // remark -> "" | (";" | "#" | "/") ...
  [[nodiscard]] Code line(const SourceLine& l) {
    std::string_view text = trimBlanks(l.text.view());
    std::string_view rest;
    std::string_view word = firstWord(text, &rest);
    // Remarks are told by the first character of the first word only; an empty line is a remark
    // too.
    if (word.empty() || word[0] == ';' || word[0] == '#' || word[0] == '/') return kOk;
    // Labels and procedures point at the next statement to be made; a label after the last
    // statement points one past the end.
    std::uint16_t next = static_cast<std::uint16_t>(s_->statements_.size());
    if (word[0] == ':') {
      if (s_->labels_.size() == kScriptMaxLabels) return fail(kErrMemory, "Over 128 labels", l);
      // The name is the word after ':' up to the first blank or the end; any rest of the line is
      // dropped, and a duplicate label is stored but never found.
      s_->labels_.push_back({std::string(word.substr(1)), next});
      return kOk;
    }
    int k = keywordNumber(word);
    if (k == kw::kDefFn) {
      if (s_->procedures_.size() == kScriptMaxProcs) {
        return fail(kErrMemory, "Over 128 procedures", l);
      }
      std::string_view unused;
      // Only the procedure name is kept; the rest of the DEF_FN line is dropped and no statement
      // is made.
      s_->procedures_.push_back({std::string(firstWord(rest, &unused)), next});
      return kOk;
    }
    // A word that is no keyword makes an expression statement, whose operand is the whole trimmed
    // line rather than the rest after the first word.
    return statement(k, k ? rest : text, l);
  }

  [[nodiscard]] Code statement(int keyword, std::string_view text, const SourceLine& l) {
    if (s_->statements_.size() == kMaxStatements)
      return fail(kErrMemory, "Over 65534 statements", l);
    // A file is added only when it differs from the previous statement's file: main, then an
    // include, then main again gives three entries.
    if (s_->files_.empty() || s_->files_.back() != l.file.view()) {
      s_->files_.emplace_back(l.file.view());  // a file returning after an include repeats: rare
    }
    Script::Statement st{static_cast<std::uint8_t>(keyword),
                         kNoTarget,
                         s_->texts_.size(),
                         static_cast<std::uint16_t>(text.size()),
                         static_cast<std::uint32_t>(s_->files_.size() - 1),
                         l.line};
    // Each operand text is followed by a NUL; text(i) reads by offset and length, so the NUL only
    // separates texts.
    s_->texts_.append(text).push_back('\0');
    s_->statements_.push_back(st);
    return kOk;
  }

  [[nodiscard]] Code targets() {
    // Strings formatted for error details go on the stack after this mark; _stackReturnCode takes
    // the mark and the code.
    Mark m = _stackMark();
    return _stackReturnCode(m, matchTargets());
  }

  // targets -> GOTO/GOSUB take their label's statement; blocks are matched
  // innermost first: a closer ties itself and its opener together.
  [[nodiscard]] Code matchTargets() {
    // Statement indices of the blocks still open, innermost last.
    std::uint16_t open[kScriptMaxBlocks];
    std::size_t depth = 0;
    auto& sts = s_->statements_;
    for (std::size_t i = 0; i < sts.size(); ++i) {
      int k = sts[i].keyword;
      if (k == kw::kGoto || k == kw::kGosub) {
        // The operand text as written is the label name, compared exactly; a missing label is a
        // syntax error that gives the 1-based statement number.
        Str name = s_->text(i);
        sts[i].target = s_->label(name);
        if (sts[i].target == kNoTarget) {
          return failAt(kErrSyntax,
                        _fmtPrintf(1000, "\r\nLabel '%s' in line %s (+ remmarks) not found"_s,
                                   {name.take(kMaxLabelInDetail), static_cast<int>(i + 1)}),
                        i);
        }
      }
      // Closers are handled before openers, so an ELSE first pops its IF and then pushes itself.
      // With IF at 0, ELSE at 3 and ENDIF at 6: the ELSE sets the IF's target to 4 and its own to
      // 0, then the ENDIF sets the ELSE's target to 7 and its own to 3.
      if (isCloser(k)) {
        if (depth == 0) {
          return failAt(kErrSyntax,
                        _fmtPrintf(200,
                                   "\r\nFinal of Conditional or loop without \r\nBegin (Loop, "
                                   "Endif...) in line %s (+ remmarks)"_s,
                                   {static_cast<int>(i + 1)}),
                        i);
        }
        std::uint16_t opener = open[--depth];
        if (!closes(k, sts[opener].keyword)) {
          return failAt(kErrSyntax,
                        _fmtPrintf(200, "\r\n%s in line %s (+ remmarks) does not close %s of line %s"_s,
                                   {_scriptKeyword(k), static_cast<int>(i + 1),
                                    _scriptKeyword(sts[opener].keyword), static_cast<int>(opener + 1)}),
                        i);
        }
        // The opener jumps to just past its closer; the closer points back at its opener, which
        // for a LOOP is the jump back to its DO.
        sts[opener].target = static_cast<std::uint16_t>(i + 1);
        sts[i].target = opener;
      }
      if (isOpener(k)) {
        // The seventeenth block open at once fails.
        if (depth == kScriptMaxBlocks) {
          return failAt(kErrMemory,
                        _fmtPrintf(200, "Over 16 nested blocks in line %s (+ remmarks)"_s,
                                   {static_cast<int>(i + 1)}),
                        i);
        }
        open[depth++] = static_cast<std::uint16_t>(i);
      }
    }
    return kOk;
  }

  [[nodiscard]] Code fail(Code c, std::string_view what, const SourceLine& l) {
    // Pass-1 failures have no statement yet, so the place comes from the source line. The error is
    // recorded with the compiler's source before its detail is set.
    _scriptState().failedAt = l.file.str() + ":" + std::to_string(l.line);
    _errorRecord(c, src::kExecCompiler);
    return _errorDetail(c, Str::of(what));
  }

  [[nodiscard]] Code failAt(Code c, Str detail, std::size_t statement) {
    // Pass-2 failures name the statement's own file and line.
    _scriptState().failedAt = s_->where(statement);
    _errorRecord(c, src::kExecCompiler);
    return _errorDetail(c, detail);
  }

  std::shared_ptr<Script> s_;
};

namespace {

[[nodiscard]] Code compileFrom(LineReader& reader, Code opened, Str name,
                               std::shared_ptr<const Script>* out) {
  // An open failure is recorded with the compiler's source, since the reader leaves that to its
  // caller.
  if (opened) return _errorRecord(opened, src::kExecCompiler);
  ScriptCompiler compiler(name);
  if (Code c = compiler.compile(reader)) return c;
  std::shared_ptr<const Script> s = compiler.script();
  // Loaded only after a whole successful compile, so a failure leaves nothing in the table.
  _scriptLoad(s);
  if (out) *out = std::move(s);
  return kOk;
}

}  // namespace

Code _scriptCompile(Str file, std::shared_ptr<const Script>* out) noexcept {
  LineReader reader;
  Code opened = reader.open(file);
  return compileFrom(reader, opened, file, out);
}

Code _scriptCompileText(Str name, Str text, std::shared_ptr<const Script>* out) noexcept {
  LineReader reader;
  Code opened = reader.openText(name, text);
  return compileFrom(reader, opened, name, out);
}

}  // namespace wl
