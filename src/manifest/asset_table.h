#pragma once
// The page files compiled into the program: one Brotli stream per file, keyed by "/path".
// Immutable; any thread may read it. AssetTable is the manifest's name for the table; to the
// host it is the PageFiles its private scheme serves ("asset" alone names the asset scheme).
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/app/app.h"
#include "manifest/embedded_page.h"

namespace zizo {

struct ScriptHash {
  enum class Kind { kScript, kStyle };
  Kind kind = Kind::kScript;
  std::string_view text;
};

class AssetTable final : public host::PageFiles {
 public:
  // The program's own table: the embedded files, the global script-hash list, no per-file hashes.
  static AssetTable embedded();
  // A table over any files (the lookup index is made here).
  AssetTable(std::span<const EmbeddedFile> files, std::vector<ScriptHash> global_hashes);

  AssetTable(AssetTable&&) noexcept = default;
  AssetTable& operator=(AssetTable&&) noexcept = default;
  AssetTable(const AssetTable&) = delete;  // the index may point into the table itself
  AssetTable& operator=(const AssetTable&) = delete;

  // The file's bytes, decompressed anew into a buffer the caller owns; nothing for an unknown
  // path or a stream that does not decompress.
  std::optional<std::string> get(std::string_view path) const override;
  // The global hashes followed by the file's own (none in this program).
  std::vector<ScriptHash> script_hashes(std::string_view path) const;
  // Every (path, compressed bytes) pair in table order.
  std::span<const EmbeddedFile> files() const { return files_; }

 private:
  AssetTable(std::span<const EmbeddedFile> files, std::span<const short> slots,
             unsigned long long seed, std::vector<ScriptHash> global_hashes);
  const EmbeddedFile* find(std::string_view path) const;

  std::span<const EmbeddedFile> files_;
  std::vector<short> own_slots_;  // for tables made at run time
  std::span<const short> slots_;
  unsigned long long seed_ = 0;
  std::vector<ScriptHash> global_hashes_;
};

// Decompresses one whole Brotli stream; nothing when it is not valid.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> stream);

}  // namespace zizo
