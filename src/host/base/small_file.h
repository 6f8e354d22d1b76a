#pragma once
// Reading the small files the program keeps in its configuration directory. Any thread.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace host {

// These files hold tens of bytes; anything near this size is not one of ours.
inline constexpr std::size_t kSmallFileLimit = 1024 * 1024;

// The whole content of a regular file of at most `max_bytes`. A symbolic link is followed. No
// file, a FIFO, a device, a directory, a larger file or a read error: nothing. Never waits on a
// writer or a device, and never reads more than `max_bytes` + 1 bytes.
std::optional<std::string> read_small_file(const std::filesystem::path& path,
                                           std::size_t max_bytes = kSmallFileLimit);

}  // namespace host
