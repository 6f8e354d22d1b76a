// The preference readers on any bytes: no crash, and whatever they accept writes back to text
// that reads as the same record.
#include "fuzz_support.h"
#include "preferences/preference_json.h"

namespace {

template <class Record, class Parse>
void round_trip(std::string_view text, Parse parse) {
  std::optional<Record> record = parse(text);
  if (!record) return;
  FUZZ_CHECK(zizo::is_valid_utf8(text));
  const std::string written = zizo::to_json(*record);
  FUZZ_CHECK(zizo::is_valid_utf8(written));
  std::optional<Record> again = parse(written);
  FUZZ_CHECK(again && *again == *record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz_support::as_text(data, size);
  (void)zizo::is_valid_utf8(text);
  round_trip<zizo::ReminderSettings>(text, zizo::parse_reminder_settings);
  round_trip<zizo::AutostartSettings>(text, zizo::parse_autostart_settings);
  round_trip<zizo::DockSettings>(text, zizo::parse_dock_settings);
  return 0;
}
