// Typed variables, arrays, system variables and constants.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/str.h"

namespace wl {

// The type a name gives: tested for "@", "(", "$", "#" in that order.
enum class VarType : std::uint8_t { Integer = 0, Number = 1, Text = 2, Array = 3, None = 255 };
[[nodiscard]] VarType _varType(Str name) noexcept;

inline constexpr std::uint16_t kNoSlot = 65535;
struct VarRef {
  VarType type;
  std::uint16_t slot;  // kNoSlot when unknown
};

// System integer variables by slot.
namespace sys {
inline constexpr int kAuxStat = 0, kCurEdFld = 3, kCurRow = 9, kStat = 10, kIer = 14, kSqlStk = 16, kCount = 17,
                     kSafe = 26, kTrace = 31, kPrecis = 32, kByear = 33, kBkyear = 34, kInHnd = 36,
                     kOutHnd = 37, kLang = 45, kWizCur = 48, kUser01 = 49,
                     kUser02 = 50, kUser03 = 51, kCount_ = 52;
}
// The 52 system variable names with their defaults, in slot order.
extern const char* const kSysVarList;
extern const char* const kSysTextVarList;  // "_ACUM$,_ACUMX$,_LTEXT$"

struct VarSnapshot {
  std::array<std::uint16_t, 4> names{};  // counts of the four name lists
  std::uint16_t ints = 0, nums = 0, arrays = 0;
  std::size_t texts = 0;  // entries of table 13
};

class Vars {
 public:
  Vars();  // creates the system variables with their defaults

  VarRef find(Str name) const;
  // An array by its name without "(" (as "TOT#").
  VarRef findArray(Str name) const;
  // Creates the variable when needed; 157 when its name cannot be stored.
  [[nodiscard]] Code add(Str name, VarType type, std::uint16_t* slot);

  std::int16_t intAt(std::uint16_t slot) const { return ints_[slot]; }
  void setIntAt(std::uint16_t slot, std::int16_t v) { ints_[slot] = v; }
  std::int64_t numAt(std::uint16_t slot) const { return nums_[slot]; }
  void setNumAt(std::uint16_t slot, std::int64_t v) { nums_[slot] = v; }

  struct Array {
    VarType element;  // Integer, Number or Text
    std::vector<std::uint32_t> dims;
    std::vector<std::int64_t> nums;  // Integer and Number elements
    std::vector<std::string> texts;  // Text elements
    std::size_t size() const;
  };
  Array* array(std::uint16_t slot) { return &arrays_[slot]; }
  [[nodiscard]] Code addArray(Str name, VarType element, const std::uint32_t* dims, int n,
                              std::uint16_t* slot);

  VarSnapshot snapshot() const;
  // Feeds every name and value to feed, in a fixed order (the state a page
  // can see and leave behind).
  using DigestFeed = void (*)(void* arg, const void* data, std::size_t size);
  void digest(DigestFeed feed, void* arg) const;
  [[nodiscard]] Code restore(const VarSnapshot& s);

 private:
  [[nodiscard]] Code appendName(int list, Str name, std::uint16_t* slot);

  std::array<std::vector<std::string>, 4> names_;
  std::array<std::unordered_map<std::string, std::uint16_t>, 4> index_;
  std::array<std::size_t, 4> list_bytes_{};  // length of each comma list in table 12
  std::vector<std::int16_t> ints_;
  std::vector<std::int64_t> nums_;
  std::vector<Array> arrays_;
};

// Scaled numbers: value x 10^_PRECIS.
[[nodiscard]] std::int64_t _numScale() noexcept;
// a / b rounded to nearest, halves away from zero; 0 when b is 0.
[[nodiscard]] std::int64_t _numDivRound(std::int64_t a, std::int64_t b) noexcept;
// A number as an 8-byte entry of the string stack, and back.
Str _numPush(std::int64_t v) noexcept;
[[nodiscard]] std::int64_t _numRead(Str entry) noexcept;
// The whole value of a number, rounded (halves away from zero), low 16 bits.
[[nodiscard]] std::int16_t _numToInt16(std::int64_t v) noexcept;

[[nodiscard]] VarRef _varFind(Str name) noexcept;
// Pushes the value: returns 0 (a number on top), 1 (a text on top) or an error.
[[nodiscard]] Code _varGet(Str name) noexcept;
// Typed reads; unknown names give 0 or the empty text (the text is not copied).
[[nodiscard]] std::int64_t _varNum(Str name) noexcept;
[[nodiscard]] Str _varText(Str name) noexcept;
// Assignments; a value of the other kind gives 128, a name of no type 147.
[[nodiscard]] Code _varSetNum(Str name, std::int64_t scaled) noexcept;
[[nodiscard]] Code _varSetText(Str name, Str value) noexcept;
// The value on top of the string stack, of kind isText (the evaluator's form).
[[nodiscard]] Code _varSet(Str name, Str value, bool isText) noexcept;

// Arrays: name is the part before "(", index the evaluated indices (at most 4).
[[nodiscard]] Code _arrGet(Str name, const std::int64_t* index,
                           int n) noexcept;  // pushes; 0/1/error
[[nodiscard]] Code _arrSet(Str name, const std::int64_t* index, int n, Str value,
                           bool isText) noexcept;

[[nodiscard]] VarSnapshot _varSnapshot() noexcept;
[[nodiscard]] Code _varRestore(const VarSnapshot& s) noexcept;

// System variables by slot.
[[nodiscard]] int _sysInt(int slot) noexcept;
void _sysIntSet(int slot, int value) noexcept;
[[nodiscard]] bool _sysFlag(int slot, int mask) noexcept;
void _sysFlagSet(int slot, int mask, bool on) noexcept;

// Constants: ".word" names. Text constants give 0 and set *text.
bool _constText(Str name, Str* text) noexcept;
bool _constNum(Str name, int* value) noexcept;

// %NAME% references replaced by application strings.
Str _sysExpand(Str text) noexcept;

}  // namespace wl
