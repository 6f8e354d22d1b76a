#include "host/base/utf8.h"

namespace host {
namespace {

// How many bytes at s[i] form a valid sequence (0: none), and how many bytes the longest
// valid-looking prefix of an invalid one takes (so that it becomes one U+FFFD).
struct Sequence {
  size_t valid = 0;
  size_t invalid = 1;
};

Sequence sequence_at(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return {1, 0};
  size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return {0, 1};
  }
  size_t got = 0;
  while (got < need && i + 1 + got < s.size()) {
    const auto cc = static_cast<unsigned char>(s[i + 1 + got]);
    if (cc < (got == 0 ? lo : 0x80) || cc > (got == 0 ? hi : 0xBF)) break;
    ++got;
  }
  if (got == need) return {need + 1, 0};
  return {0, got + 1};
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const Sequence seq = sequence_at(text, i);
    if (seq.valid == 0) return false;
    i += seq.valid;
  }
  return true;
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Sequence seq = sequence_at(text, i);
    if (seq.valid) {
      out.append(text.substr(i, seq.valid));
      i += seq.valid;
    } else {
      out += "\xEF\xBF\xBD";
      i += seq.invalid;
    }
  }
  return out;
}

}  // namespace host
