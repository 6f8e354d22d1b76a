/*
 * Turns the host reader's structured version errors into the manifest's own messages;
 * parse_semantic_version passes a good version through unchanged and rewrites only a failure.
 */
#include "manifest/semantic_version.h"

#include <utility>

namespace zizo {
namespace {

std::string describe(const host::SemanticVersionError& e, std::string_view text) {
  using Kind = host::SemanticVersionError::Kind;
  using Part = host::SemanticVersionError::Part;
  // The part names the error in the messages below; any part other than the four listed reads as
  // build metadata.
  const std::string what = e.part == Part::major   ? "major version"
                           : e.part == Part::minor ? "minor version"
                           : e.part == Part::patch ? "patch version"
                           : e.part == Part::pre   ? "pre-release"
                                                   : "build metadata";
  // Faults of shape quote the whole text, the others name the part: not_a_number on the minor part
  // with piece `x` gives "invalid minor version `x`".
  switch (e.kind) {
    case Kind::empty:
    case Kind::too_few_parts:
    case Kind::too_many_parts:
      return "version `" + std::string(text) + "` is not major.minor.patch";
    case Kind::not_a_number:
      return "invalid " + what + " `" + std::string(e.piece) + "`";
    case Kind::leading_zero:
      if (e.part == Part::pre) return "pre-release identifier has a leading zero";
      return what + " has a leading zero";
    case Kind::too_large:
      return what + " is too large";
    case Kind::empty_identifier:
      return "empty " + what + " identifier";
    case Kind::invalid_character:
      return "invalid character in " + what;
  }
  // Reached only for a kind value outside the enumerators handled above.
  return "invalid version `" + std::string(text) + "`";
}

}  // namespace

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  auto v = host::read_semantic_version(text);
  if (!v) return std::unexpected(describe(v.error(), text));
  return std::move(*v);
}

}  // namespace zizo
