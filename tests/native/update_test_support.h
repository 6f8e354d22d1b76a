/*
 * Builds the updater tests' inputs in memory and on disk. SigningKey makes a fresh Ed25519 key
 * pair with a random 8-byte key id, and renders a Minisign public key file and signature files.
 * Each of these files is returned as the base64 of its whole text. make_tar_gz writes a list of
 * Entry records into a gzip-compressed pax tar, and bundle_entries and bundle_package use
 * info_plist to describe a complete bundle in that form. write_file and snapshot work on real
 * folders, so an installed tree can be compared with one equality check.
 */
#pragma once
// Helpers for the updater's tests: a fresh Minisign key that signs in both forms, tar.gz
// packages built in memory, and temporary folders.
#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/base/base64.h"
#include "host/plugins/updater/minisign.h"
#include "temp_dir.h"

namespace update_test {

class SigningKey {
 public:
  SigningKey() {
    // libsodium must be initialised before the key pair and the random id are made, so a failure
    // stops the tests at once.
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(pk_.data(), sk_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }
  // The base64 of the public key file's text.
  std::string pubkey() const {
    // The public key line is two algorithm bytes "Ed", the 8 key-id bytes, then the raw public
    // key. It is base64 inside the text, and the whole text is base64 again.
    std::string line =
        "Ed" + id() + std::string(reinterpret_cast<const char*>(pk_.data()), pk_.size());
    std::string text = "untrusted comment: minisign public key: " + hex_id() + "\n" +
                       host::encode_base64(line) + "\n";
    return host::encode_base64(text);
  }
  // The base64 of a signature file's text; `prehashed` picks "ED" over "Ed".
  std::string sign(std::string_view data, bool prehashed = true,
                   std::string_view eol = "\n") const {
    std::string message(data);
    // Prehashing signs the 64-byte unkeyed generichash of the data in place of the data itself,
    // which the "ED" algorithm tag announces.
    if (prehashed) {
      std::array<unsigned char, 64> h;
      crypto_generichash(h.data(), h.size(), reinterpret_cast<const unsigned char*>(data.data()),
                         data.size(), nullptr, 0);
      message.assign(reinterpret_cast<const char*>(h.data()), h.size());
    }
    const std::string sig = raw_sign(message);
    const std::string trusted = "timestamp:1740830400\tfile:update.tar.gz";
    // The global signature covers the signature bytes followed by the trusted comment, which binds
    // that comment to this signature.
    const std::string global = raw_sign(sig + trusted);
    const std::string line = std::string(prehashed ? "ED" : "Ed") + id() + sig;
    // eol is used for every line end, so a test can hand over a signature file written with "\r\n"
    // or another ending.
    std::string text = "untrusted comment: signature from minisign secret key" + std::string(eol) +
                       host::encode_base64(line) + std::string(eol) +
                       "trusted comment: " + trusted + std::string(eol) +
                       host::encode_base64(global) + std::string(eol);
    return host::encode_base64(text);
  }

 private:
  // These are the first 8 bytes of key_id_, raw, as they appear in both binary lines.
  std::string id() const { return std::string(reinterpret_cast<const char*>(key_id_.data()), 8); }
  std::string hex_id() const {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The id bytes are written last to first, high nibble first. For example, if key_id_[7] is
    // 0xAB, the text starts "AB".
    for (int i = 7; i >= 0; --i) {
      out += kHex[key_id_[i] >> 4];
      out += kHex[key_id_[i] & 15];
    }
    return out;
  }
  std::string raw_sign(std::string_view m) const {
    // This is a detached signature of crypto_sign_BYTES bytes, returned as raw bytes.
    std::array<unsigned char, crypto_sign_BYTES> s;
    crypto_sign_detached(s.data(), nullptr, reinterpret_cast<const unsigned char*>(m.data()),
                         m.size(), sk_.data());
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
  }
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk_;
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk_;
  std::array<unsigned char, 8> key_id_;
};

struct Entry {
  std::string path;
  std::string content;  // regular files
  unsigned mode = 0644;
  // kHardlink is written as a regular-file entry that names link and carries no data of its own.
  enum Kind { kFile, kDir, kSymlink, kHardlink } kind = kFile;
  std::string link;  // symlink or hard link target
};

// A gzip-compressed tar archive of `entries`.
inline std::string make_tar_gz(const std::vector<Entry>& entries) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  // The whole compressed archive must fit in this 4 MiB buffer; used receives how many bytes were
  // written.
  std::vector<char> buf(1 << 22);
  size_t used = 0;
  archive_write_open_memory(a, buf.data(), buf.size(), &used);
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.mode);
    archive_entry_set_mtime(entry, 1740830400, 0);
    switch (e.kind) {
      case Entry::kFile:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The size is set before the header is written, so that exactly content.size() bytes of
        // data follow it.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case Entry::kDir:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case Entry::kSymlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.link.c_str());
        break;
      case Entry::kHardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.link.c_str());
        break;
    }
    archive_write_header(a, entry);
    // Only regular files with content get data; directories, links and hard links are headers
    // alone.
    if (e.kind == Entry::kFile && !e.content.empty())
      archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buf.data(), used);
}

// A bundle's "Info.plist" that names `exe` as its program and states `version` (none when empty).
// Installed bundles are 0.7.4, as the program; packages are newer.
inline std::string info_plist(const std::string& exe = "quelto-zizo-rerired",
                              const std::string& version = "0.7.4") {
  std::string plist =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
      "<key>CFBundleExecutable</key><string>" +
      exe + "</string>";
  // An empty version leaves CFBundleShortVersionString out, for tests of a plist that states none.
  if (!version.empty())
    plist += "<key>CFBundleShortVersionString</key><string>" + version + "</string>";
  return plist + "</dict></plist>\n";
}

// The entries of a bundle of release `version` whose program prints `marker`, below `top`.
inline std::vector<Entry> bundle_entries(const std::string& top, const std::string& marker,
                                         const std::string& version = "0.8.0") {
  // Folders come before what they hold, so each parent exists before its children are unpacked.
  return {{top, "", 0755, Entry::kDir},
          {top + "/Contents", "", 0755, Entry::kDir},
          {top + "/Contents/MacOS", "", 0755, Entry::kDir},
          {top + "/Contents/MacOS/quelto-zizo-rerired", "#!/bin/sh\necho " + marker + "\n", 0755},
          {top + "/Contents/Info.plist", info_plist("quelto-zizo-rerired", version), 0644}};
}

// A bundle package: "<top>/Contents/MacOS/<exe>" (executable) and "<top>/Contents/Info.plist".
inline std::string bundle_package(const std::string& top, const std::string& marker,
                                  const std::string& version = "0.8.0") {
  return make_tar_gz(bundle_entries(top, marker, version));
}

using testing_support::read_file;
using testing_support::TempDir;

inline void write_file(const std::filesystem::path& p, const std::string& text,
                       unsigned mode = 0644) {
  std::filesystem::create_directories(p.parent_path());
  FILE* f = std::fopen(p.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  // The mode is applied after writing and replaces the permissions outright, so 0755 comes out as
  // 0755 whatever the umask.
  std::filesystem::permissions(p, static_cast<std::filesystem::perms>(mode));
}

// Every entry below `dir` with its kind, mode and content: a bundle byte for byte.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::string> out;
  // The iterator does not descend through directory links, and lstat describes each link itself
  // rather than its target.
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    struct stat st;
    ::lstat(e.path().c_str(), &st);
    // st_mode in decimal holds both the type bits and the permission bits, so a change of kind or
    // of mode shows as a different value.
    std::string what = std::to_string(st.st_mode);
    if (S_ISREG(st.st_mode)) {
      // Programs by their size and hash, so that a difference stays readable.
      const std::string content = read_file(e.path());
      // Files over 4096 bytes are shown by their size and std::hash, which is only comparable
      // within one run of the same build.
      what += content.size() <= 4096 ? " " + content
                                     : " " + std::to_string(content.size()) + " bytes, hash " +
                                           std::to_string(std::hash<std::string>{}(content));
    }
    if (S_ISLNK(st.st_mode)) what += " " + std::filesystem::read_symlink(e.path()).string();
    // Keys are relative to dir, so bundles in different places can be compared.
    out[std::filesystem::relative(e.path(), dir).string()] = what;
  }
  return out;
}

}  // namespace update_test
