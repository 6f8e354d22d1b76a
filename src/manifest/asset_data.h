#pragma once
// The page files compiled into the program by tools/embed_assets (generated asset_data.cpp).
#include <cstddef>
#include <string_view>

namespace zizo {

struct EmbeddedFile {
  std::string_view path;  // "/index.html", "/assets/index-….js"
  const unsigned char* data;  // one Brotli stream of the whole file
  std::size_t size;
};

extern const EmbeddedFile kEmbeddedFiles[];
extern const std::size_t kEmbeddedFileCount;
// SHA-256 hash sources ("'sha256-…'") of the page's script files.
extern const std::string_view kEmbeddedScriptHashes[];
extern const std::size_t kEmbeddedScriptHashCount;

}  // namespace zizo
