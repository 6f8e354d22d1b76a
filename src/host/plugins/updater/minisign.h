#pragma once
// Minisign signature checks of update packages: the public key and the signature come as the
// base64 of their files' text. Both signature forms are accepted: "Ed" signs the bytes, "ED" their
// BLAKE2b-512 hash; the global signature covers the signature and the trusted comment. Any thread.
#include <expected>
#include <string>
#include <string_view>

namespace host::updater {

std::expected<void, std::string> verify_minisign(std::string_view data,
                                                 std::string_view pubkey_base64,
                                                 std::string_view signature_base64);

}  // namespace host::updater
