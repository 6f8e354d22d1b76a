// Update package extraction on any bytes, into a fresh directory: no crash, and nothing is ever
// written beside it or linked out of it.
#include <filesystem>

#include "fuzz_support.h"
#include "host/plugins/updater/installer.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path sandbox = [] {
    std::string pattern = (fs::temp_directory_path() / "zizo-unpack-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return fs::path(pattern);
  }();
  const fs::path out = sandbox / "out";
  fs::remove_all(out);
  fs::create_directories(out);
  auto unpacked = host::updater::unpack_package(fuzz_support::as_text(data, size), out);
  if (!unpacked) FUZZ_CHECK(!unpacked.error().empty());
  // Only "out" below the sandbox, and every link inside it resolves inside it.
  for (const auto& entry : fs::directory_iterator(sandbox)) FUZZ_CHECK(entry.path() == out);
  const fs::path root = fs::canonical(out);
  for (const auto& entry : fs::recursive_directory_iterator(out)) {
    if (!entry.is_symlink()) continue;
    std::error_code ec;
    const fs::path target = fs::weakly_canonical(entry.path(), ec);
    if (ec) continue;
    const auto rel = target.lexically_relative(root);
    FUZZ_CHECK(!rel.empty() && *rel.begin() != "..");
  }
  fs::remove_all(out);
  return 0;
}
