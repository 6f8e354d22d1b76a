// Minisign checks on any key, signature and data: no crash, and no signature made without the
// secret key is ever accepted. The input is data, key file text and signature file text, split at
// the first two 0x00 bytes; the texts go in as base64, so their own format is what is fuzzed.
#include "fuzz_support.h"
#include "host/base/base64.h"
#include "host/plugins/updater/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace up = host::updater;
  const std::string_view text = fuzz_support::as_text(data, size);
  if (auto decoded = host::decode_base64(text)) {
    FUZZ_CHECK(host::decode_base64(host::encode_base64(*decoded)) == decoded);
  }
  const size_t first = text.find('\0');
  if (first == std::string_view::npos) return 0;
  const size_t second = text.find('\0', first + 1);
  if (second == std::string_view::npos) return 0;
  const std::string_view signed_data = text.substr(0, first);
  const std::string key = host::encode_base64(text.substr(first + 1, second - first - 1));
  const std::string signature = host::encode_base64(text.substr(second + 1));
  auto verified = up::verify_minisign(signed_data, key, signature);
  FUZZ_CHECK(!verified);
  FUZZ_CHECK(!verified.error().empty());
  return 0;
}
