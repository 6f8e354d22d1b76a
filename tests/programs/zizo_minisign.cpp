// Makes Minisign keys and signatures for tests that serve signed update packages.
//
//   zizo_minisign keygen <secret-key-file>   writes a new secret key; prints the public key as
//                                            the updater setting takes it (base64 of the file)
//   zizo_minisign sign <secret-key-file> <file> [legacy]
//                                            prints the base64 of the signature file's text
//                                            ("ED": over the BLAKE2b-512 hash; "Ed" with legacy)
//
// The secret key file holds the 8-byte key id and the 64-byte Ed25519 secret key, raw.
#include <sodium.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "host/plugins/updater/minisign.h"

namespace {

using host::updater::encode_base64;

constexpr size_t kIdBytes = 8;

bool read_file(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

std::string bytes(const unsigned char* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// Minisign names a key by its id read as a little-endian number, in upper-case hexadecimal.
std::string hex_id(std::string_view id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = id.size(); i-- > 0;) {
    const auto c = static_cast<unsigned char>(id[i]);
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string sign_detached(std::string_view message, const unsigned char* secret) {
  std::array<unsigned char, crypto_sign_BYTES> sig;
  crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), secret);
  return bytes(sig.data(), sig.size());
}

int keygen(const char* path) {
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk;
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk;
  std::array<unsigned char, kIdBytes> id;
  crypto_sign_keypair(pk.data(), sk.data());
  randombytes_buf(id.data(), id.size());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes(id.data(), id.size()) << bytes(sk.data(), sk.size());
  if (!out.flush()) {
    std::cerr << "cannot write " << path << '\n';
    return 1;
  }
  const std::string key_id = bytes(id.data(), id.size());
  const std::string file = "untrusted comment: minisign public key: " + hex_id(key_id) + "\n" +
                           encode_base64("Ed" + key_id + bytes(pk.data(), pk.size())) + "\n";
  std::cout << encode_base64(file) << '\n';
  return 0;
}

int sign(const char* key_path, const char* data_path, bool legacy) {
  std::string key, data;
  if (!read_file(key_path, key) || key.size() != kIdBytes + crypto_sign_SECRETKEYBYTES) {
    std::cerr << "cannot read the secret key " << key_path << '\n';
    return 1;
  }
  if (!read_file(data_path, data)) {
    std::cerr << "cannot read " << data_path << '\n';
    return 1;
  }
  const std::string id = key.substr(0, kIdBytes);
  const auto* secret = reinterpret_cast<const unsigned char*>(key.data() + kIdBytes);
  std::string message = data;
  if (!legacy) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash;
    crypto_generichash(hash.data(), hash.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    message = bytes(hash.data(), hash.size());
  }
  const std::string signature = sign_detached(message, secret);
  const std::string trusted = "timestamp:1767225600\tfile:update.tar.gz\thashed";
  // The global signature covers the signature bytes followed by the trusted comment's text.
  const std::string global = sign_detached(signature + trusted, secret);
  const std::string file = "untrusted comment: signature from minisign secret key\n" +
                           encode_base64(std::string(legacy ? "Ed" : "ED") + id + signature) +
                           "\ntrusted comment: " + trusted + "\n" + encode_base64(global) + "\n";
  std::cout << encode_base64(file) << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) {
    std::cerr << "libsodium cannot start\n";
    return 1;
  }
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "keygen" && argc == 3) return keygen(argv[2]);
  if (command == "sign" && (argc == 4 || (argc == 5 && std::string_view(argv[4]) == "legacy")))
    return sign(argv[2], argv[3], argc == 5);
  std::cerr << "usage: zizo_minisign keygen <secret-key-file>\n"
               "       zizo_minisign sign <secret-key-file> <file> [legacy]\n";
  return 2;
}
