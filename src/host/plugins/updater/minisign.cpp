/*
 * Checks a minisign signature over a block of data. The public key and the signature each arrive
 * as base64 of their file text, and each must decode to valid UTF-8. They are then split into
 * lines and their fixed-size binary fields are read. Nothing cryptographic runs until the key ids
 * of the two agree. The signature is then checked either over the data itself or over its
 * BLAKE2b-512 hash, depending on the algorithm bytes of the signature. Last comes the global
 * signature, which binds the raw signature bytes to the trusted comment.
 */
#include "host/plugins/updater/minisign.h"

#include <sodium.h>

#include <array>
#include <cstring>
#include <vector>

#include "host/base/base64.h"

namespace host::updater {
namespace {

constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The lead byte fixes the sequence length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3
// and 11110xxx gives 4. Any other lead byte, including a stray continuation byte, is refused. Each
// following byte must be 10xxxxxx. For example, C0 80 decodes to 0, which is below kMin[2] = 0x80,
// so it is refused as overlong. ED A0 80 decodes to U+D800, a surrogate, and is refused too.
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  while (i < s.size()) {
    unsigned c = b[i];
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
    for (size_t k = 1; k < len; ++k) {
      if ((b[i + k] & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (b[i + k] & 0x3f);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += len;
  }
  return true;
}

// The file's lines without their line ends (line feed, or carriage return and line feed).
std::vector<std::string_view> lines_of(std::string_view text) {
  // Empty text gives no lines. A final line feed adds no empty last line, but "a\n\nb" gives three
  // lines with an empty middle one.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// The length check matters because the callers memcpy fixed sizes out of the result. A text of any
// other decoded length gets the same generic encoding error as bad base64.
std::expected<std::string, std::string> decode_exact(std::string_view text, size_t size) {
  auto bytes = decode_base64(text);
  if (!bytes || bytes->size() != size) return std::unexpected(std::string(kInvalidEncoding));
  return bytes;
}

// Read from the key line's base64 blob: 2 algorithm bytes, then the 8-byte key id, then the
// Ed25519 key.
struct PublicKey {
  std::array<unsigned char, 8> key_id;
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key;
};

struct Signature {
  bool prehashed = false;
  std::array<unsigned char, 8> key_id;
  std::array<unsigned char, crypto_sign_BYTES> sig;
  std::string trusted_comment;
  std::array<unsigned char, crypto_sign_BYTES> global_sig;
};

// A base64 error is passed on unchanged. The UTF-8 error for a signature repeats the base64 it was
// given, so the caller can see what was supplied.
std::expected<std::string, std::string> decode_text(std::string_view base64, bool is_signature) {
  auto decoded = decode_base64(base64);
  if (!decoded) return std::unexpected(decoded.error());
  if (!valid_utf8(*decoded)) {
    if (is_signature)
      return std::unexpected("The signature \"" + std::string(base64) +
                             "\" is not valid UTF-8 text; it must be the content of the signature "
                             "file generated when the update package was built");
    return std::unexpected("The public key is not valid UTF-8 text");
  }
  return decoded;
}

std::expected<PublicKey, std::string> read_public_key(std::string_view base64) {
  auto text = decode_text(base64, false);
  if (!text) return std::unexpected(text.error());
  auto lines = lines_of(*text);
  if (lines.size() < 2) return std::unexpected(std::string(kInvalidEncoding));
  auto bytes = decode_exact(lines[1], 2 + 8 + crypto_sign_PUBLICKEYBYTES);
  if (!bytes) return std::unexpected(bytes.error());
  if ((*bytes)[0] != 'E' || ((*bytes)[1] != 'd' && (*bytes)[1] != 'D'))
    return std::unexpected("This signature algorithm is not supported by this implementation");
  PublicKey pk;
  std::memcpy(pk.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(pk.key.data(), bytes->data() + 10, pk.key.size());
  return pk;
}

// The lines are the untrusted comment (ignored), the signature blob (2 + 8 + 64 bytes), the
// trusted comment line and the 64-byte global signature. Lines after the fourth are ignored.
std::expected<Signature, std::string> read_signature(std::string_view base64) {
  auto text = decode_text(base64, true);
  if (!text) return std::unexpected(text.error());
  auto lines = lines_of(*text);
  if (lines.size() < 4) return std::unexpected(std::string(kInvalidEncoding));
  auto bytes = decode_exact(lines[1], 2 + 8 + crypto_sign_BYTES);
  if (!bytes) return std::unexpected(bytes.error());
  Signature s;
  if ((*bytes)[0] == 'E' && (*bytes)[1] == 'd') {
    s.prehashed = false;
  } else if ((*bytes)[0] == 'E' && (*bytes)[1] == 'D') {
    s.prehashed = true;
  } else {
    return std::unexpected("This signature algorithm is not supported by this implementation");
  }
  std::memcpy(s.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(s.sig.data(), bytes->data() + 10, s.sig.size());
  if (!lines[2].starts_with(kTrustedPrefix)) return std::unexpected(std::string(kInvalidEncoding));
  s.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = decode_exact(lines[3], crypto_sign_BYTES);
  if (!global) return std::unexpected(global.error());
  std::memcpy(s.global_sig.data(), global->data(), s.global_sig.size());
  return s;
}

bool verify(const unsigned char* sig, std::string_view message, const PublicKey& pk) {
  return crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), pk.key.data()) == 0;
}

}  // namespace

// The key ids are compared first, so a signature made with another key gets its own message
// instead of a failed verification.
std::expected<void, std::string> verify_minisign(std::string_view data,
                                                 std::string_view pubkey_base64,
                                                 std::string_view signature_base64) {
  auto pk = read_public_key(pubkey_base64);
  if (!pk) return std::unexpected(pk.error());
  auto sig = read_signature(signature_base64);
  if (!sig) return std::unexpected(sig.error());
  if (sig->key_id != pk->key_id)
    return std::unexpected("The signature was created with a different key than the one provided");
  std::string_view message = data;
  // The hash is declared outside the branch because `message` then points into it and must stay
  // valid until verify runs.
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash;
  if (sig->prehashed) {
    crypto_generichash(hash.data(), hash.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    message = std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size());
  }
  if (!verify(sig->sig.data(), message, *pk))
    return std::unexpected("The signature verification failed");
  // The global signature covers the 64 raw signature bytes followed by the trusted comment with
  // its "trusted comment: " prefix removed.
  std::string global(reinterpret_cast<const char*>(sig->sig.data()), sig->sig.size());
  global += sig->trusted_comment;
  if (!verify(sig->global_sig.data(), global, *pk))
    return std::unexpected("The signature verification failed");
  return {};
}

}  // namespace host::updater
