#pragma once
// The "fs" plug-in: "plugin:fs|write_text_file" {path: percent-encoded absolute path, data: text}
// writes the text's UTF-8 bytes to the file, creating or replacing it whole. The write lands only
// on a file that the call's scope allows or that the user chose in the save dialog this run
// (WritableFiles); anything else fails with "forbidden path: <path>" and nothing is written.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "host/app/app.h"
#include "host/bridge/path_scope.h"
#include "host/plugins/fs/writable_files.h"

namespace host {

std::unique_ptr<Plugin> make_fs_plugin();

std::string forbidden_path(std::string_view path);

// "%2F" and the like back to bytes; fails on a broken escape.
std::expected<std::string, std::string> percent_decode(std::string_view text);

// The file that a write of `path` may touch, or the reason it may not. Safe from any thread.
std::expected<std::filesystem::path, std::string> authorise_write(std::string_view path,
                                                                  const CallScopes& scopes,
                                                                  const BaseDirectories& dirs,
                                                                  const WritableFiles& chosen);

// Creates or truncates `resolved` (never following a link in its last component) and writes
// `bytes`.
std::expected<void, std::string> write_whole_file(const std::filesystem::path& resolved,
                                                  std::string_view bytes);

}  // namespace host
