#pragma once
// Strict reading and compact writing of the preference records. Reading is all-or-nothing: any
// departure from a well-formed record answers nothing, and the caller takes the default.
#include <optional>
#include <string>
#include <string_view>

#include "preferences/preference_records.h"

namespace zizo {

// `text` must be one JSON object or array holding exactly the record's fields, with JSON
// whitespace around it and nothing else; see preference_json.cpp for the rules.
std::optional<ReminderSettings> parse_reminder_settings(std::string_view text);
std::optional<AutostartSettings> parse_autostart_settings(std::string_view text);
std::optional<DockSettings> parse_dock_settings(std::string_view text);

// Compact JSON, keys in field order: {"enabled":true,"time":"21:00"}.
std::string to_json(const ReminderSettings& settings);
std::string to_json(const AutostartSettings& settings);
std::string to_json(const DockSettings& settings);

}  // namespace zizo
