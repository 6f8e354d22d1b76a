#pragma once
// The page files compiled into the program by tools/embed_page (generated embedded_page.cpp).
#include <cstddef>
#include <string_view>

namespace zizo {

struct EmbeddedFile {
  std::string_view path;      // "/index.html", "/assets/index-….js"
  const unsigned char* data;  // one Brotli stream of the whole file
  std::size_t size;
};

extern const EmbeddedFile kEmbeddedFiles[];
extern const std::size_t kEmbeddedFileCount;
// A perfect hash over the paths, found at build time: slot = page_path_hash(seed, path) &
// (slot count - 1) holds the file's index, or -1.
extern const short kEmbeddedSlots[];
extern const std::size_t kEmbeddedSlotCount;  // a power of two
extern const unsigned long long kEmbeddedHashSeed;
// SHA-256 hash sources ("'sha256-…'") of the page's script files.
extern const std::string_view kEmbeddedScriptHashes[];
extern const std::size_t kEmbeddedScriptHashCount;

// FNV-1a over the path, started from the seed, then mixed. Shared by the build tool and the lookup.
constexpr unsigned long long page_path_hash(unsigned long long seed, std::string_view path) {
  unsigned long long h = 14695981039346656037ull ^ seed;
  for (char c : path) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  // FNV's low bits depend only on the low bits of its input: mix the high bits down, or the
  // slot mask would see too little of the key.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

// Finds a seed under which every path has a slot of its own; `slots` (a power of two, at least
// twice the number of paths) grows when no seed is found soon. Fills `table` with each slot's
// index or -1.
template <class Paths, class Table>
unsigned long long find_perfect_seed(const Paths& paths, std::size_t& slots, Table& table) {
  for (;; slots *= 2) {
    for (unsigned long long seed = 0; seed < 100000; ++seed) {
      table.assign(slots, -1);
      bool clash = false;
      short i = 0;
      for (const auto& path : paths) {
        auto& slot = table[page_path_hash(seed, path) & (slots - 1)];
        if (slot >= 0) {
          clash = true;
          break;
        }
        slot = i++;
      }
      if (!clash) return seed;
    }
  }
}

}  // namespace zizo
