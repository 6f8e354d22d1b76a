#pragma once
// The updater's reading of versions: semantic versions (host/base/semantic_version.h), with any
// leading "v"s dropped and the faults in the updater's words. Pure; any thread.
#include <expected>
#include <string>
#include <string_view>

#include "host/base/semantic_version.h"

namespace host::updater {

using host::compare;
using host::SemanticVersion;

// Parses a version text; every leading "v" is dropped first.
std::expected<SemanticVersion, std::string> parse_version(std::string_view text);

}  // namespace host::updater
