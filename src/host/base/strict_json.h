#pragma once
// The one strict reader for JSON that comes from outside: the small records the program keeps on
// disk, and the envelope of a page's bridge request. It sees what a plain parse hides: every
// member name in order (so a repeated name is caught), and each number's own text (so 1.0, 1e0
// and -0 are told apart from 1 and 0). The whole text must be one JSON value (RFC 8259) with
// nothing but blanks around it; no byte-order mark, no comments. Any thread.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// How deeply arrays and objects may nest, counting the top level as 1. Deep enough for any value
// a person or the page would write, shallow enough that the parser's recursion stays well within
// a thread's stack. Every JSON parse of outside text uses this same bound.
inline constexpr std::size_t kMaxJsonDepth = 1000;

struct StrictValue {
  enum class Kind { kNull, kBool, kInteger, kNumber, kString, kObject, kArray };
  Kind kind = Kind::kNull;
  bool boolean = false;
  std::string text;  // a string's value, or a number's text as written
};

// The top level: an object's members in document order, or an array's elements. Values nested
// deeper are checked for syntax and reported only by kind.
struct StrictDocument {
  bool is_array = false;
  std::vector<std::pair<std::string, StrictValue>> members;  // names empty for an array
};

struct StrictError {
  std::string message;
  StrictDocument seen;  // the top-level members reached before the fault
};

// Fails for a syntax error, text that is not UTF-8, a lone surrogate escape, nesting deeper than
// kMaxJsonDepth, trailing text, or a top level that is neither object nor array.
std::expected<StrictDocument, StrictError> parse_strict(std::string_view text);

// The integer a value holds when its text is a plain JSON integer (no fraction, no exponent, not
// minus zero) within [min, max].
std::expected<int64_t, std::string> strict_integer(const StrictValue& v, int64_t min, int64_t max);

}  // namespace host
