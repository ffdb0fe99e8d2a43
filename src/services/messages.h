// The message table by number, message boxes and questions.
#pragma once

#include <cstdint>

#include "runtime/str.h"

namespace wl {

// Message numbers other modules ask for by name.
namespace msg {
inline constexpr std::uint16_t kErrorNames = 0, kCompleted = 5, kWarning = 8, kError = 9,
                               kInfoCaption = 12, kFatalCaption = 13, kRequestCaption = 14,
                               kProgress = 16, kLangTexts = 19, kCancelConfirm = 20, kWarnings = 23,
                               kChoose = 49, kAllFiles = 60;
}

// The text of a message: from the message buffer of the loaded language when
// there is one, else from the built-in table; a missing text gives
// "Lang code NNNN not found.". The result is a view of the table, the buffer
// or the string stack: valid while the caller holds its mark and the message
// buffer is not rewritten.
[[nodiscard]] Str _msgText(std::uint16_t number) noexcept;
// Field k (0 counts as 1) of the message split at ",", quote-aware.
[[nodiscard]] Str _msgField(std::uint16_t number, int k) noexcept;

// Message box kinds: the buttons and icon of each.
namespace box {
inline constexpr int kInfo = 0, kWarning = 1, kOkCancel = 2, kError = 3, kRetryCancel = 4,
                     kYesNo = 5, kYesNoCancel = 6;
}
// _msgBox answers besides the Yes and No letters.
inline constexpr int kAnswerCancel = 3, kAnswerFailed = 255;

// The answer letters of the language texts (system string table 0, entry 0):
// "NY" unless the language gives others.
[[nodiscard]] char _msgNoLetter() noexcept;
[[nodiscard]] char _msgYesLetter() noexcept;

// Shows a message box (an empty caption takes the kind's default) and returns
// the Yes letter for Yes, OK and Retry, the No letter for No, 3 for Cancel,
// Abort and Ignore, 255 when the box could not be shown.
int _msgBox(Str text, Str caption, int kind) noexcept;
// Asks a question (Yes/No, or Yes/No/Cancel when choices holds the character
// 3) and matches the answer letter against choices: with two or more comma
// fields the 1-based index of the answer among them (0 when absent), else 1
// when the answer is Yes.
int _msgAskIndex(Str text, Str choices) noexcept;
// True when _msgAskIndex lies in 1..127.
bool _msgAsk(Str text, Str choices) noexcept;

}  // namespace wl
