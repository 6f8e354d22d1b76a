// The update server's answer on any bytes: the release-description reader, the version, date
// and URL checks, and the package choice. No crash; an accepted date is written back in a form
// that reads as itself.
#include "fuzz_support.h"
#include "host/base/json.h"
#include "host/plugins/updater/release.h"
#include "host/plugins/updater/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace up = host::updater;
  const std::string_view text = fuzz_support::as_text(data, size);
  (void)up::parse_version(text);
  (void)up::check_absolute_url(std::string(text));
  if (auto date = up::normalize_rfc3339(text)) {
    auto again = up::normalize_rfc3339(*date);
    FUZZ_CHECK(again && *again == *date);
  }
  host::json::error_code ec;
  host::json::value body = host::json::parse(text, ec);
  if (ec) return 0;
  auto release = up::read_release(body);
  if (!release) {
    FUZZ_CHECK(!release.error().empty());
    return 0;
  }
  for (const char* target : {"linux-x86_64", "darwin-aarch64", ""}) {
    auto chosen = up::choose_package(*release, std::string(target), {"linux-x86_64-app"});
    if (!chosen) FUZZ_CHECK(!chosen.error().empty());
  }
  (void)up::choose_package(*release, std::nullopt, {});
  return 0;
}
