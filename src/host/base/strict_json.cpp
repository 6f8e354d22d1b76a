/*
 * Parses JSON text strictly and keeps only the outer layer. The top level must be a single object
 * or array, and each of its direct members is recorded as a StrictValue holding its kind and, for
 * strings and numbers, its text. The Handler receives boost::json's parse events, tracks the
 * nesting depth and collects the pieces of keys, strings and numbers. parse_strict runs the parser
 * over the whole text, turns its errors into messages and checks what follows the value.
 */
#include "host/base/strict_json.h"

#include <algorithm>
#include <boost/json/basic_parser_impl.hpp>
#include <charconv>

namespace host {
namespace {

namespace bj = boost::json;

struct Handler {
  // basic_parser reads these limits from its handler; at their largest, the handler adds none of
  // its own beyond the depth set in parse_strict.
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  StrictDocument doc;
  int depth = 0;
  bool top_seen = false;
  std::string key;
  std::string string;
  std::string number;

  bool fail(bj::error_code& ec) {
    ec = bj::error::syntax;
    return false;
  }
  void add(StrictValue v) {
    // Only values directly inside the top container are recorded; anything deeper is dropped, and
    // a nested container appears once, by its kind alone.
    if (depth != 1) return;
    // Array members get an empty name; an object member takes the key collected for it.
    doc.members.emplace_back(doc.is_array ? std::string() : std::move(key), std::move(v));
    key.clear();
  }
  bool open(bool array, bj::error_code& ec) {
    if (depth == 0) {
      if (top_seen) return fail(ec);
      top_seen = true;
      doc.is_array = array;
    } else {
      add({array ? StrictValue::Kind::kArray : StrictValue::Kind::kObject});
    }
    ++depth;
    return true;
  }

  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }
  bool on_object_begin(bj::error_code& ec) { return open(false, ec); }
  bool on_object_end(std::size_t, bj::error_code&) { return --depth, true; }
  bool on_array_begin(bj::error_code& ec) { return open(true, ec); }
  bool on_array_end(std::size_t, bj::error_code&) { return --depth, true; }
  bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
    // Keys are gathered only at the top container's level; nested keys would otherwise run into
    // the next member's name, since the key is cleared only in add().
    if (depth == 1) key.append(s.data(), s.size());
    return true;
  }
  bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
    if (depth == 1) key.append(s.data(), s.size());
    return true;
  }
  bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
    string.append(s.data(), s.size());
    return true;
  }
  bool on_string(bj::string_view s, std::size_t, bj::error_code& ec) {
    // A bare string as the whole document fails here, as do the number, bool and null handlers
    // below.
    if (depth == 0) return fail(ec);
    string.append(s.data(), s.size());
    add({StrictValue::Kind::kString, false, std::move(string)});
    string.clear();
    return true;
  }
  bool on_number_part(bj::string_view s, bj::error_code&) {
    number.append(s.data(), s.size());
    return true;
  }
  bool scalar_number(bool integer, bj::string_view s, bj::error_code& ec) {
    if (depth == 0) return fail(ec);
    // Numbers are kept as their source text, joined from any earlier parts, so no precision is
    // lost; strict_integer reads them later.
    number.append(s.data(), s.size());
    add({integer ? StrictValue::Kind::kInteger : StrictValue::Kind::kNumber, false,
         std::move(number)});
    number.clear();
    return true;
  }
  bool on_int64(std::int64_t, bj::string_view s, bj::error_code& ec) {
    return scalar_number(true, s, ec);
  }
  bool on_uint64(std::uint64_t, bj::string_view s, bj::error_code& ec) {
    return scalar_number(true, s, ec);
  }
  bool on_double(double, bj::string_view s, bj::error_code& ec) {
    // Integers too large for 64 bits arrive here as well; the text tells them apart.
    std::string whole = number + std::string(s.data(), s.size());
    // For example, 18446744073709551616 has no '.', 'e' or 'E', so it is recorded as an integer,
    // which strict_integer then rejects as out of range.
    const bool integer = whole.find_first_of(".eE") == std::string::npos;
    return scalar_number(integer, s, ec);
  }
  bool on_bool(bool b, bj::error_code& ec) {
    if (depth == 0) return fail(ec);
    add({StrictValue::Kind::kBool, b, {}});
    return true;
  }
  bool on_null(bj::error_code& ec) {
    if (depth == 0) return fail(ec);
    add({StrictValue::Kind::kNull});
    return true;
  }
  bool on_comment_part(bj::string_view, bj::error_code& ec) { return fail(ec); }
  bool on_comment(bj::string_view, bj::error_code& ec) { return fail(ec); }
};

// Whether a string of `text` holds a \u escape of half a surrogate pair. The parser reports
// some of those as a plain syntax error; this names the fault.
bool has_lone_surrogate(std::string_view text) {
  auto hex4 = [&](std::size_t at) -> int {
    if (at + 4 > text.size()) return -1;
    int v = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
      const char c = text[i];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    return v;
  };
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      continue;
    }
    if (c == '"') {
      in_string = false;
    } else if (c == '\\' && i + 1 < text.size()) {
      if (text[++i] != 'u') continue;
      // i stands on the 'u', with the four hex digits after it; a malformed escape yields -1,
      // which lies outside the surrogate range and is skipped.
      const int unit = hex4(i + 1);
      if (unit < 0xD800 || unit > 0xDFFF) continue;
      if (unit >= 0xDC00) return true;  // a trailing half with no leading one
      const bool paired = i + 6 < text.size() && text[i + 5] == '\\' && text[i + 6] == 'u' &&
                          hex4(i + 7) >= 0xDC00 && hex4(i + 7) <= 0xDFFF;
      if (!paired) return true;
      // Leaves i on the trailing half's last hex digit; the loop's increment steps past it.
      i += 10;  // the trailing half's escape
    }
  }
  return false;
}

}  // namespace

std::expected<StrictDocument, StrictError> parse_strict(std::string_view text) {
  bj::parse_options options;  // strict RFC 8259: no comments, no trailing commas, valid UTF-8
  options.max_depth = kMaxJsonDepth;
  bj::basic_parser<Handler> parser(options);
  bj::error_code ec;
  // With `more` false the text is taken as complete; `used` is the number of bytes the parser
  // consumed.
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  auto failure = [&](std::string message) {
    // Failures still hand back the members gathered before the fault.
    return std::unexpected(StrictError{std::move(message), std::move(parser.handler().doc)});
  };
  if (ec == bj::error::too_deep)
    return failure("nested more than " + std::to_string(kMaxJsonDepth) + " levels deep");
  // Scanning stops 16 bytes past where the parser stopped, so a surrogate later in the text does
  // not rename an unrelated fault.
  if (ec && has_lone_surrogate(text.substr(0, std::min(text.size(), used + 16))))
    return failure("a lone surrogate in a string");
  if (ec) return failure(ec.message());
  if (!parser.done()) return failure("incomplete JSON text");
  // The parser stops after the top value; what follows may only be JSON whitespace.
  for (std::size_t i = used; i < text.size(); ++i) {
    const char c = text[i];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return failure("trailing characters");
  }
  if (!parser.handler().top_seen) return failure("expected an object or an array");
  return std::move(parser.handler().doc);
}

std::expected<int64_t, std::string> strict_integer(const StrictValue& v, int64_t min, int64_t max) {
  if (v.kind != StrictValue::Kind::kInteger) return std::unexpected("expected an integer");
  // "-0" is refused before from_chars, which would read it as 0.
  if (v.text == "-0") return std::unexpected("minus zero is not an integer here");
  int64_t value = 0;
  auto [end, err] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), value);
  // A value beyond int64, which from_chars fails on, and a value outside [min, max] get the same
  // message.
  if (err != std::errc() || end != v.text.data() + v.text.size() || value < min || value > max)
    return std::unexpected("integer out of range");
  return value;
}

}  // namespace host
