#pragma once
// Semantic versions (major.minor.patch[-pre-release][+build]) and their order. Pure; any thread.
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace host::updater {

struct SemVer {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> pre;    // dot-separated identifiers after "-"
  std::vector<std::string> build;  // dot-separated identifiers after "+"

  std::string to_string() const;
};

// Parses a version text; every leading "v" is dropped first.
std::expected<SemVer, std::string> parse_semver(std::string_view text);

// Precedence: numbers, then the pre-release part (a version without one is greater), then the
// build metadata (none sorts first), so that two different texts never compare equal.
std::strong_ordering compare(const SemVer& a, const SemVer& b);

}  // namespace host::updater
