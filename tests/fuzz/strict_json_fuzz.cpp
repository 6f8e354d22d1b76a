// The one strict JSON reader and the records read through it, on any bytes: no crash; the reader
// agrees with Boost.JSON on what is JSON at all; whatever a record reader accepts writes back to
// text that reads as the same record.
#include <limits>

#include "fuzz_support.h"
#include "host/base/json.h"
#include "host/base/strict_json.h"
#include "host/base/utf8.h"
#include "preferences/preference_json.h"
#include "shell/window_state.h"

namespace {

template <class Record, class Parse, class Write>
void round_trip(std::string_view text, Parse parse, Write write) {
  std::optional<Record> record = parse(text);
  if (!record) return;
  FUZZ_CHECK(host::is_valid_utf8(text));
  const std::string written = write(*record);
  FUZZ_CHECK(host::is_valid_utf8(written));
  std::optional<Record> again = parse(written);
  FUZZ_CHECK(again && *again == *record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz_support::as_text(data, size);
  auto doc = host::parse_strict(text);
  host::json::error_code ec;
  host::json::parse_options options;
  options.max_depth = host::kMaxJsonDepth;
  host::json::value plain = host::json::parse(text, ec, {}, options);
  if (doc) {
    FUZZ_CHECK(!ec);
    FUZZ_CHECK(doc->is_array ? plain.is_array() : plain.is_object());
    if (!doc->is_array) FUZZ_CHECK(doc->members.size() >= plain.as_object().size());
    for (const auto& [name, value] : doc->members) {
      auto n = host::strict_integer(value, std::numeric_limits<int64_t>::min(),
                                    std::numeric_limits<int64_t>::max());
      if (n) FUZZ_CHECK(value.kind == host::StrictValue::Kind::kInteger);
    }
  } else if (!ec) {
    FUZZ_CHECK(!plain.is_array() && !plain.is_object());  // only a scalar document is refused
  }
  using zizo::to_json;
  auto write_place = [](const zizo::WindowState& s) { return zizo::serialize_window_state(s); };
  auto write = [](const auto& record) { return to_json(record); };
  round_trip<zizo::WindowState>(text, zizo::parse_window_state, write_place);
  round_trip<zizo::ReminderSettings>(text, zizo::parse_reminder_settings, write);
  round_trip<zizo::AutostartSettings>(text, zizo::parse_autostart_settings, write);
  round_trip<zizo::DockSettings>(text, zizo::parse_dock_settings, write);
  if (zizo::parse_window_state(text) || zizo::parse_dock_settings(text))
    FUZZ_CHECK(doc.has_value());
  return 0;
}
