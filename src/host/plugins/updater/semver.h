#pragma once
// The updater's reading of versions: the shell's semantic versions, with any leading "v"s
// dropped and the faults in the updater's words. Pure; any thread.
#include <expected>
#include <string>
#include <string_view>

#include "host/semver.h"

namespace host::updater {

using host::compare;
using host::SemVer;

// Parses a version text; every leading "v" is dropped first.
std::expected<SemVer, std::string> parse_semver(std::string_view text);

}  // namespace host::updater
