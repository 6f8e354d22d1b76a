#pragma once
// The program's own version: a semantic version (host/base/semantic_version.h, its type, reader
// and order) with the faults in the manifest's words.
#include <expected>
#include <string>
#include <string_view>

#include "host/base/semantic_version.h"

namespace zizo {

using host::SemanticVersion;

// Strict: three numeric parts without leading zeros; dot-separated alphanumeric identifiers
// after "-" and "+", numeric pre-release identifiers without leading zeros.
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

}  // namespace zizo
