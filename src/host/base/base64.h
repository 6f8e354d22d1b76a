#pragma once
// Standard base64 (RFC 4648 alphabet, with padding), one coder for the whole host: update keys
// and signatures, and images the page hands over. Any thread.
#include <expected>
#include <string>
#include <string_view>

namespace host {

// The bytes of `text`, or "Invalid base64 input at offset N" at the first byte that is not
// base64 (trailing garbage included).
std::expected<std::string, std::string> decode_base64(std::string_view text);
std::string encode_base64(std::string_view bytes);

}  // namespace host
