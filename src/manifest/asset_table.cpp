/*
 * Looks embedded page files up by path through a perfect-hash slot table and decompresses them
 * with Brotli on each request. embedded() wraps the generated arrays, whose slots and seed are
 * already computed. The public constructor instead sizes and fills its own slot vector at run
 * time. find() hashes a path with the seed into exactly one slot, and get() decompresses the file
 * found there into a new string on every call.
 */
#include "manifest/asset_table.h"

#include <brotli/decode.h>

#include <memory>

namespace zizo {

AssetTable AssetTable::embedded() {
  std::vector<ScriptHash> hashes;
  for (size_t i = 0; i < kEmbeddedScriptHashCount; ++i)
    hashes.push_back({ScriptHash::Kind::kScript, kEmbeddedScriptHashes[i]});
  return AssetTable({kEmbeddedFiles, kEmbeddedFileCount}, {kEmbeddedSlots, kEmbeddedSlotCount},
                    kEmbeddedHashSeed, std::move(hashes));
}

AssetTable::AssetTable(std::span<const EmbeddedFile> files, std::span<const short> slots,
                       unsigned long long seed, std::vector<ScriptHash> global_hashes)
    : files_(files), slots_(slots), seed_(seed), global_hashes_(std::move(global_hashes)) {}

AssetTable::AssetTable(std::span<const EmbeddedFile> files, std::vector<ScriptHash> global_hashes)
    : files_(files), global_hashes_(std::move(global_hashes)) {
  // The slot count is the smallest power of two that is at least twice the file count, starting
  // from 1. For example, 3 files give 8 slots and 0 files give 1. A power of two lets find() mask
  // instead of divide.
  size_t slots = 1;
  while (slots < 2 * files.size()) slots *= 2;
  std::vector<std::string_view> paths;
  for (const auto& f : files) paths.push_back(f.path);
  seed_ = find_perfect_seed(paths, slots, own_slots_);
  slots_ = own_slots_;
}

const EmbeddedFile* AssetTable::find(std::string_view path) const {
  if (slots_.empty()) return nullptr;
  // Masking with size minus one picks the slot: with 8 slots, a hash whose low bits are 1101 lands
  // in slot 5.
  const short index = slots_[page_path_hash(seed_, path) & (slots_.size() - 1)];
  // A negative slot is empty; the path comparison rejects an unknown path whose hash lands on an
  // occupied slot.
  if (index < 0 || files_[static_cast<size_t>(index)].path != path) return nullptr;
  return &files_[static_cast<size_t>(index)];
}

std::optional<std::string> AssetTable::get(std::string_view path) const {
  const EmbeddedFile* f = find(path);
  if (!f) return std::nullopt;
  return brotli_decompress({f->data, f->size});
}

// The path is ignored, so every file receives a copy of the same global list.
std::vector<ScriptHash> AssetTable::script_hashes(std::string_view) const { return global_hashes_; }

std::optional<std::string> brotli_decompress(std::span<const unsigned char> stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::string out;
  // Reserving the compressed size is only a starting guess; the string grows past it as needed.
  out.reserve(stream.size());
  const uint8_t* next_in = stream.data();
  size_t avail_in = stream.size();
  uint8_t window[4096];
  for (;;) {
    uint8_t* next_out = window;
    size_t avail_out = sizeof window;
    const BrotliDecoderResult r = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in,
                                                                &avail_out, &next_out, nullptr);
    // The bytes from this round are appended before the result is judged, so a NEEDS_MORE_OUTPUT
    // round loses nothing.
    out.append(reinterpret_cast<const char*>(window), sizeof window - avail_out);
    if (r == BROTLI_DECODER_RESULT_SUCCESS)
      return avail_in == 0 ? std::optional(std::move(out)) : std::nullopt;
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // an error, or a stream that ends early
  }
}

}  // namespace zizo
