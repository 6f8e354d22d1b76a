/*
 * Wraps libsodium's base64 coder in the original, padded alphabet; both directions first make sure
 * the library has been initialised, once per process.
 */
#include "host/base/base64.h"

#include <sodium.h>

namespace host {
namespace {

bool sodium_ready() {
  // A function-local static, so sodium_init runs once even when several threads make the first
  // call.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return std::unexpected("libsodium could not be initialised");
  // Every 4 input characters yield at most 3 bytes, plus slack; the buffer is cut to the real
  // length below.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    const size_t at = end ? static_cast<size_t>(end - text.data()) : 0;
    return std::unexpected("Invalid base64 input at offset " + std::to_string(at));
  }
  out.resize(len);
  return out;
}

std::string encode_base64(std::string_view bytes) {
  sodium_ready();
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

}  // namespace host
