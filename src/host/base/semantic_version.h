#pragma once
// Semantic versions (major.minor.patch[-pre-release][+build]): the one reader of their numbers
// and identifiers, and their order, for the host and the program. Callers put the error into
// their own words. Pure; any thread.
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct SemanticVersion {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> pre;    // dot-separated identifiers after "-"
  std::vector<std::string> build;  // dot-separated identifiers after "+"

  std::string to_string() const;
  bool operator==(const SemanticVersion&) const = default;
};

// What is wrong with a version text, and where. The first fault found is reported: the three
// numbers before the pre-release, the pre-release before the build metadata.
struct SemanticVersionError {
  enum class Kind {
    empty,              // no text at all
    too_few_parts,      // fewer than three numbers
    too_many_parts,     // a dot after the patch number
    not_a_number,       // a number part that is empty or holds a non-digit
    leading_zero,       // a number, or a numeric pre-release identifier, with a leading zero
    too_large,          // a number beyond 64 bits
    empty_identifier,   // "-", "+" or a dot not followed by an identifier
    invalid_character,  // an identifier with a character other than [0-9A-Za-z-]
  };
  enum class Part { version, major, minor, patch, pre, build };
  Kind kind;
  Part part;
  std::string_view piece;  // the offending number or identifier, a view into the text
};

// Whether "v"s before the major number ("v1.2.3", "vv1.2.3") are dropped first, or refused as
// any other character there is.
enum class LeadingV { kRefused, kDropped };

// Strict: nothing before the major number (but the "v"s that `leading_v` drops), three numbers
// without leading zeros, dot-separated identifiers after "-" and "+"; numeric pre-release
// identifiers without leading zeros.
std::expected<SemanticVersion, SemanticVersionError> read_semantic_version(
    std::string_view text, LeadingV leading_v = LeadingV::kRefused);

// Precedence: numbers, then the pre-release part (a version without one is greater), then the
// build metadata (none sorts first), so that two different texts never compare equal.
std::strong_ordering compare(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace host
