/*
 * Turns the errors of the semantic-version reader into the updater's messages. parse_version reads
 * the text with its leading "v"s dropped, and on failure describe maps the error's kind and part
 * to one sentence.
 */
#include "host/plugins/updater/version.h"

namespace host::updater {
namespace {

std::string describe(const SemanticVersionError& e) {
  using Kind = SemanticVersionError::Kind;
  using Part = SemanticVersionError::Part;
  // Any part after pre-release counts as build metadata. For example, leading_zero in minor gives
  // "invalid leading zero in minor version number".
  const std::string what = e.part == Part::major   ? "major"
                           : e.part == Part::minor ? "minor"
                           : e.part == Part::patch ? "patch"
                           : e.part == Part::pre   ? "pre-release"
                                                   : "build metadata";
  switch (e.kind) {
    case Kind::empty:
      return "empty string, expected a semver version";
    case Kind::too_few_parts:
      return "unexpected end of input while parsing version number";
    case Kind::too_many_parts:
      return "unexpected character after patch version number";
    case Kind::not_a_number:
      return "unexpected character in " + what + " version number";
    case Kind::leading_zero:
      // A pre-release part gets identifier wording here rather than the "version number" phrasing
      // used for the numeric parts.
      if (e.part == Part::pre) return "invalid leading zero in pre-release identifier";
      return "invalid leading zero in " + what + " version number";
    case Kind::too_large:
      return "value of " + what + " version number exceeds u64::MAX";
    case Kind::empty_identifier:
      return "empty identifier segment in " + what;
    case Kind::invalid_character:
      return "unexpected character in " + what + " identifier";
  }
  // Reached only for a kind that none of the cases above lists.
  return "invalid version";
}

}  // namespace

std::expected<SemanticVersion, std::string> parse_version(std::string_view text) {
  auto v = read_semantic_version(text, LeadingV::kDropped);
  if (!v) return std::unexpected(describe(v.error()));
  return std::move(*v);
}

}  // namespace host::updater
