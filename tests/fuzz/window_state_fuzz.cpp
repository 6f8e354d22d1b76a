// The strict JSON reader and the window-state reader on any bytes: no crash; an accepted place
// writes back to text that reads as the same place; the strict reader agrees with Boost.JSON on
// what is JSON at all.
#include <limits>

#include "fuzz_support.h"
#include "host/json.h"
#include "host/strict_json.h"
#include "shell/window_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz_support::as_text(data, size);
  auto doc = host::parse_strict(text);
  if (doc) {
    host::json::error_code ec;
    host::json::value plain = host::json::parse(text, ec);
    FUZZ_CHECK(!ec);
    FUZZ_CHECK(doc->is_array ? plain.is_array() : plain.is_object());
    for (const auto& [name, value] : doc->members) {
      auto n = host::strict_integer(value, std::numeric_limits<int64_t>::min(),
                                    std::numeric_limits<int64_t>::max());
      if (n) FUZZ_CHECK(value.kind == host::StrictValue::Kind::kInteger);
    }
  }
  auto state = zizo::parse_window_state(text);
  if (state) {
    FUZZ_CHECK(doc.has_value());
    auto again = zizo::parse_window_state(zizo::serialize_window_state(*state));
    FUZZ_CHECK(again && *again == *state);
  }
  return 0;
}
