/*
 * Finds message texts by number and shows message boxes and questions. A text comes from the
 * loaded language's message buffer when that holds more than one character, else from the built-in
 * table, and a number found in neither gives a "not found" text built around its four-digit key.
 * Boxes go through the shared Ui, and each button pressed is turned into the language's Yes or No
 * letter or into one of two codes. Questions build on _msgBox and then match that letter against a
 * comma list of choices.
 */
#include "services/messages.h"

#include <cstdio>

#include "runtime/format.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "services/errors.h"
#include "services/lang.h"
#include "services/log.h"
#include "services/msgtable.h"
#include "services/ui.h"

namespace wl {
namespace {

// The text after NUL + key and its separator, up to the next NUL; empty when missing.
Str bufferText(Str buffer, Str key) {
  // Buffer entries are NUL, key, one separator character, then text. For "\0" "0041 Pagina no
  // definida\0" and key "0041" the needle sits at 0, the text starts at 0 + 5 + 1 = 6 and runs to
  // the next NUL; a last entry with no closing NUL runs to the buffer's end.
  std::string_view b = buffer.view();
  std::string needle = '\0' + key.str();
  std::size_t at = b.find(needle);
  if (at == b.npos) return Str();
  // The min keeps start inside the buffer when the key ends it.
  std::size_t start = std::min(b.size(), at + needle.size() + 1);
  std::size_t end = b.find('\0', start);
  return Str::of(b.substr(start, end == b.npos ? b.npos : end - start));
}

std::uint16_t defaultCaption(int kind) {
  // Kinds 1 and 4 get message 12, kind 3 gets 13; every other value, including kinds with no name,
  // gets 14.
  return kind == box::kWarning || kind == box::kRetryCancel ? msg::kInfoCaption
         : kind == box::kError                              ? msg::kFatalCaption
                                                            : msg::kRequestCaption;
}

// The answer letters "NY" (No, Yes) of the language texts.
Str answerLetters() {
  // Field 1 of the language texts split at NUL: "NS\0,NO,SI" gives "NS", No 'N' and Yes 'S'. A
  // field shorter than two characters falls back to "NY".
  Str letters = _listField(_tabGet(tab::kApp, tab::kLangTexts), '\0', 1);
  return letters.size() >= 2 ? letters : "NY"_s;
}

}  // namespace

Str _msgText(std::uint16_t number) noexcept {
  char key[8];
  // Zero-padded to four digits: 41 gives "0041", which is both the buffer key and the key shown
  // when the text is missing.
  std::snprintf(key, sizeof key, "%04u", static_cast<unsigned>(number));
  Str keyText = _strMake(key);
  Str buffer = _langMessages();
  // A one-character buffer counts as no buffer; any longer buffer replaces the built-in table for
  // every number, even those it lacks.
  Str text = buffer.size() > 1 ? bufferText(buffer, keyText) : _msgBuiltin(number);
  // An error value from the table and an empty text both lead to the "not found" text.
  if (text.ok() && !text.empty()) return text;
  return _fmtBrackets("Lang code [$] not found."_s, {keyText});
}

Str _msgField(std::uint16_t number, int k) noexcept {
  return _listField(_msgText(number), ',', k < 1 ? 1 : k);
}

char _msgNoLetter() noexcept {
  return static_cast<char>(answerLetters()[0]);
}
char _msgYesLetter() noexcept {
  return static_cast<char>(answerLetters()[1]);
}

int _msgBox(Str text, Str caption, int kind) noexcept {
  // The error text and default caption made here are pushed onto the string stack; the mark frees
  // them before returning, since only an int leaves.
  Mark m = _stackMark();
  if (text.isError()) text = _errorText(text.code());
  if (caption.empty()) caption = _msgText(defaultCaption(kind));
  Ui& ui = _ui();
  UiButton b = ui.messageBox(text, caption, kind, true);
  // When the box's owner window is gone the message is logged, shown again without an owner, and
  // the second answer is ignored, so the result is 255.
  if (b == UiButton::kOwnerLost) {
    (void)_logLine(_strConcat("Message over lost window: "_s, text));  // best effort
    ui.messageBox(text, caption, kind, false);
    b = UiButton::kFailed;
  }
  _stackRelease(m);
  switch (b) {
    case UiButton::kYes:
    case UiButton::kOk:
    case UiButton::kRetry:
      // Cast through unsigned char so a letter above 127 still comes back positive.
      return static_cast<unsigned char>(_msgYesLetter());
    case UiButton::kNo:
      return static_cast<unsigned char>(_msgNoLetter());
    case UiButton::kCancel:
    case UiButton::kAbort:
    case UiButton::kIgnore:
      return kAnswerCancel;
    default:
      return kAnswerFailed;
  }
}

int _msgAskIndex(Str text, Str choices) noexcept {
  // The character 3 among the choices adds a Cancel button; a Cancel answer is kAnswerCancel, also
  // 3, so it matches that choice field.
  bool withCancel = choices.view().find('\3') != std::string_view::npos;
  int answer = _msgBox(text, Str(), withCancel ? box::kYesNoCancel : box::kYesNo);
  // With fewer than two fields the result is only 1 for Yes and 0 for anything else.
  if (_listCount(choices, ',') < 2) return answer == static_cast<unsigned char>(_msgYesLetter());
  char letter = static_cast<char>(answer);
  // The answer as a one-character string, looked up among the fields: No with "Y,N" gives 'N' at
  // position 2, and 255 or an absent letter gives 0.
  return _listFind(choices, Str(&letter, 1), ',');
}

bool _msgAsk(Str text, Str choices) noexcept {
  int r = _msgAskIndex(text, choices);
  // Cancel with "Y,N" gives letter 3, which is in no field, so the index is 0 and the answer
  // false.
  return r >= 1 && r <= 127;
}

}  // namespace wl
