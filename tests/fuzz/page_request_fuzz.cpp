// The private scheme's request path and answer on any URL: no crash, the path is valid UTF-8,
// and every answer is a known status with a Content-Type.
#include "fuzz_support.h"
#include "host/base/utf8.h"
#include "host/schemes/page_server.h"
#include "manifest/asset_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const zizo::AssetTable page_files = zizo::AssetTable::embedded();
  constexpr std::string_view kOrigin = "zizo://localhost";
  const std::string_view raw = fuzz_support::as_text(data, size);
  // Both as sent (any bytes) and under the origin, where the path handling starts.
  for (const std::string& url : {std::string(raw), std::string(kOrigin) + std::string(raw)}) {
    const std::string path = host::request_path(url, kOrigin);
    FUZZ_CHECK(host::is_valid_utf8(path));
    const host::SchemeResponse response = host::serve_page_file(page_files, url, kOrigin);
    FUZZ_CHECK(response.status >= 200 && response.status < 600);
    bool typed = false;
    for (const auto& [name, value] : response.headers) typed = typed || name == "Content-Type";
    FUZZ_CHECK(typed);
  }
  return 0;
}
