#pragma once
// The program's own version: a semantic version (host/base/semantic_version.h, its reader and
// its order) with its pre-release and build metadata kept as written, and the faults in the
// manifest's words.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace zizo {

struct SemanticVersion {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::string pre;    // after "-", empty when none
  std::string build;  // after "+", empty when none
  bool operator==(const SemanticVersion&) const = default;
};

// Strict: three numeric parts without leading zeros; dot-separated alphanumeric identifiers
// after "-" and "+", numeric pre-release identifiers without leading zeros.
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

std::string to_string(const SemanticVersion& version);

}  // namespace zizo
