#include "preferences/preference_json.h"

#include <array>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "host/base/json.h"
#include "host/base/strict_json.h"

namespace zizo {
namespace {

// The record's fields come from the strict reader's top level: it keeps every member name in
// order, so a repeated field is seen rather than folded into one.

enum class FieldKind { kBool, kString };

struct FieldSpec {
  std::string_view name;
  FieldKind kind;
};

using FieldValue = std::variant<bool, std::string>;

std::optional<FieldValue> field_value(const FieldSpec& field, const host::StrictValue& value) {
  using Kind = host::StrictValue::Kind;
  if (field.kind == FieldKind::kBool && value.kind == Kind::kBool) return value.boolean;
  if (field.kind == FieldKind::kString && value.kind == Kind::kString) return value.text;
  return std::nullopt;
}

// The object form takes the fields in any order and skips other keys; the array form holds
// exactly the fields' values in field order.
std::optional<std::vector<FieldValue>> parse_record(std::string_view text,
                                                    std::span<const FieldSpec> fields) {
  auto doc = host::parse_strict(text);
  if (!doc) return std::nullopt;
  std::vector<std::optional<FieldValue>> values(fields.size());
  if (doc->is_array) {
    if (doc->members.size() != fields.size()) return std::nullopt;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      values[i] = field_value(fields[i], doc->members[i].second);
      if (!values[i]) return std::nullopt;
    }
  } else {
    for (const auto& [name, value] : doc->members) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name != name) continue;
        if (values[i]) return std::nullopt;  // the same field twice
        values[i] = field_value(fields[i], value);
        if (!values[i]) return std::nullopt;
      }
    }
  }
  std::vector<FieldValue> out;
  for (auto& v : values) {
    if (!v) return std::nullopt;  // a missing field
    out.push_back(std::move(*v));
  }
  return out;
}

constexpr std::array<FieldSpec, 2> kReminderFields{
    {{"enabled", FieldKind::kBool}, {"time", FieldKind::kString}}};
constexpr std::array<FieldSpec, 1> kFlagFields{{{"enabled", FieldKind::kBool}}};

std::optional<bool> parse_flag(std::string_view text) {
  auto values = parse_record(text, kFlagFields);
  if (!values) return std::nullopt;
  return std::get<bool>((*values)[0]);
}

std::string flag_json(bool enabled) {
  return host::json::serialize(host::json::object{{"enabled", enabled}});
}

}  // namespace

std::optional<ReminderSettings> parse_reminder_settings(std::string_view text) {
  auto values = parse_record(text, kReminderFields);
  if (!values) return std::nullopt;
  return ReminderSettings{std::get<bool>((*values)[0]), std::get<std::string>((*values)[1])};
}

std::optional<AutostartSettings> parse_autostart_settings(std::string_view text) {
  auto flag = parse_flag(text);
  if (!flag) return std::nullopt;
  return AutostartSettings{*flag};
}

std::optional<DockSettings> parse_dock_settings(std::string_view text) {
  auto flag = parse_flag(text);
  if (!flag) return std::nullopt;
  return DockSettings{*flag};
}

std::string to_json(const ReminderSettings& settings) {
  // boost::json::object keeps insertion order.
  return host::json::serialize(
      host::json::object{{"enabled", settings.enabled}, {"time", settings.time}});
}

std::string to_json(const AutostartSettings& settings) { return flag_json(settings.enabled); }
std::string to_json(const DockSettings& settings) { return flag_json(settings.enabled); }

}  // namespace zizo
