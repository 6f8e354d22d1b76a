#include "preferences/preference_json.h"

#include <array>
#include <boost/json/basic_parser_impl.hpp>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "host/json.h"

namespace zizo {
namespace {

// The readers see the parser's events rather than a finished value, because a finished value has
// already folded repeated keys into one and no longer tells an object key from its twin.

enum class FieldKind { kBool, kString };

struct FieldSpec {
  std::string_view name;
  FieldKind kind;
};

using FieldValue = std::variant<bool, std::string>;

// Collects the record's fields from the top-level object or array. Any event that breaks a rule
// returns false, which ends the parse with an error.
class RecordHandler {
 public:
  static constexpr std::size_t max_array_size = -1;
  static constexpr std::size_t max_object_size = -1;
  static constexpr std::size_t max_string_size = -1;
  static constexpr std::size_t max_key_size = -1;

  explicit RecordHandler(std::span<const FieldSpec> fields)
      : fields_(fields), values_(fields.size()) {}

  std::optional<std::vector<FieldValue>> take() {
    for (const auto& v : values_)
      if (!v) return std::nullopt;
    std::vector<FieldValue> out;
    for (auto& v : values_) out.push_back(std::move(*v));
    return out;
  }

  bool on_document_begin(host::json::error_code&) { return true; }
  bool on_document_end(host::json::error_code&) { return true; }

  bool on_object_begin(host::json::error_code& ec) {
    if (depth_ == 0) {
      form_ = Form::kObject;
    } else if (depth_ == 1 && !value_slot(ec)) {
      return fail(ec);  // a container where a field wants a boolean or a text
    }
    ++depth_;
    return true;
  }
  bool on_object_end(std::size_t, host::json::error_code&) {
    --depth_;
    return true;
  }
  bool on_array_begin(host::json::error_code& ec) {
    if (depth_ == 0) {
      form_ = Form::kArray;
    } else if (depth_ == 1 && !value_slot(ec)) {
      return fail(ec);
    }
    ++depth_;
    return true;
  }
  bool on_array_end(std::size_t n, host::json::error_code& ec) {
    --depth_;
    if (depth_ == 0 && n != fields_.size()) return fail(ec);  // fewer elements than fields
    return true;
  }

  bool on_key_part(host::json::string_view s, std::size_t, host::json::error_code&) {
    if (depth_ == 1) key_.append(s.data(), s.size());
    return true;
  }
  bool on_key(host::json::string_view s, std::size_t, host::json::error_code& ec) {
    if (depth_ != 1) return true;
    key_.append(s.data(), s.size());
    current_ = -1;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].name == key_) {
        if (values_[i]) return fail(ec);  // the same field twice
        current_ = static_cast<int>(i);
      }
    }
    key_.clear();
    return true;
  }

  bool on_string_part(host::json::string_view s, std::size_t, host::json::error_code&) {
    if (depth_ == 1) text_.append(s.data(), s.size());
    return true;
  }
  bool on_string(host::json::string_view s, std::size_t, host::json::error_code& ec) {
    if (depth_ == 0) return fail(ec);
    if (depth_ > 1) return true;
    text_.append(s.data(), s.size());
    std::string text = std::move(text_);
    text_.clear();
    return scalar(FieldKind::kString, FieldValue(std::move(text)), ec);
  }
  bool on_bool(bool b, host::json::error_code& ec) {
    if (depth_ == 0) return fail(ec);
    if (depth_ > 1) return true;
    return scalar(FieldKind::kBool, FieldValue(b), ec);
  }
  bool on_number_part(host::json::string_view, host::json::error_code&) { return true; }
  bool on_int64(int64_t, host::json::string_view, host::json::error_code& ec) {
    return other_scalar(ec);
  }
  bool on_uint64(uint64_t, host::json::string_view, host::json::error_code& ec) {
    return other_scalar(ec);
  }
  bool on_double(double, host::json::string_view, host::json::error_code& ec) {
    return other_scalar(ec);
  }
  bool on_null(host::json::error_code& ec) { return other_scalar(ec); }
  bool on_comment_part(host::json::string_view, host::json::error_code&) { return true; }
  bool on_comment(host::json::string_view, host::json::error_code&) { return true; }

 private:
  enum class Form { kNone, kObject, kArray };

  static bool fail(host::json::error_code& ec) {
    ec = host::json::make_error_code(host::json::error::syntax);
    return false;
  }

  // A value directly inside the top-level container: which field it fills, or whether it is the
  // value of a key the record does not have (skipped). Advances the array position.
  bool value_slot(host::json::error_code& ec) {
    if (form_ == Form::kArray) {
      if (next_element_ >= fields_.size()) return fail(ec);  // more elements than fields
      current_ = static_cast<int>(next_element_++);
    }
    return current_ < 0;  // containers only fit skipped keys
  }

  bool scalar(FieldKind kind, FieldValue value, host::json::error_code& ec) {
    if (form_ == Form::kArray) {
      if (next_element_ >= fields_.size()) return fail(ec);
      current_ = static_cast<int>(next_element_++);
    }
    if (current_ < 0) return true;  // the value of an unknown key
    if (fields_[current_].kind != kind) return fail(ec);
    values_[current_] = std::move(value);
    current_ = -1;
    return true;
  }

  bool other_scalar(host::json::error_code& ec) {
    if (depth_ == 0) return fail(ec);
    if (depth_ > 1) return true;
    if (form_ == Form::kArray) {
      if (next_element_ >= fields_.size()) return fail(ec);
      current_ = static_cast<int>(next_element_++);
    }
    if (current_ < 0) return true;
    return fail(ec);  // neither a boolean nor a text fits any field
  }

  std::span<const FieldSpec> fields_;
  std::vector<std::optional<FieldValue>> values_;
  Form form_ = Form::kNone;
  std::size_t depth_ = 0;
  std::size_t next_element_ = 0;
  int current_ = -1;  // the field the next value fills; -1: a key the record does not have
  std::string key_;
  std::string text_;
};

std::optional<std::vector<FieldValue>> parse_record(std::string_view text,
                                                    std::span<const FieldSpec> fields) {
  if (!is_valid_utf8(text)) return std::nullopt;
  host::json::parse_options options;
  options.max_depth = 128;  // unknown keys may hold deeply nested values
  host::json::basic_parser<RecordHandler> parser(options, fields);
  host::json::error_code ec;
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  // Whitespace after the value is consumed; anything else is left over.
  if (ec || !parser.done() || used != text.size()) return std::nullopt;
  return parser.handler().take();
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

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

}  // namespace zizo
