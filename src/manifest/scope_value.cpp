/*
 * Converts a ScopeValue tree to JSON by visiting its variant and recursing into lists and maps,
 * and fails with a message at the first non-finite number. path_scope builds the one-key map
 * {"path": pattern} that the file rules use as their scope values.
 */
#include "manifest/scope_value.h"

#include <cmath>

namespace zizo {

namespace json = host::json;

std::expected<json::value, std::string> to_json(const ScopeValue& value) {
  struct Visitor {
    std::expected<json::value, std::string> operator()(std::monostate) const { return nullptr; }
    std::expected<json::value, std::string> operator()(bool b) const { return json::value(b); }
    std::expected<json::value, std::string> operator()(const ScopeValue::Number& n) const {
      if (const auto* i = std::get_if<int64_t>(&n)) return json::value(*i);
      const double d = std::get<double>(n);
      // JSON has no NaN or infinity, so such doubles are refused; integers always convert.
      if (!std::isfinite(d)) return std::unexpected("a scope number must be finite");
      return json::value(d);
    }
    std::expected<json::value, std::string> operator()(const std::string& s) const {
      return json::value(json::string(s));
    }
    std::expected<json::value, std::string> operator()(const ScopeValue::List& list) const {
      json::array out;
      out.reserve(list.size());
      for (const ScopeValue& v : list) {
        auto j = to_json(v);
        // The first element's error is returned as it is, and the partial array is dropped.
        if (!j) return j;
        out.push_back(std::move(*j));
      }
      return out;
    }
    std::expected<json::value, std::string> operator()(const ScopeValue::Map& map) const {
      json::object out;
      for (const auto& [key, v] : map) {  // std::map keeps ascending key order
        auto j = to_json(v);
        if (!j) return j;
        out[key] = std::move(*j);
      }
      return out;
    }
  };
  return std::visit(Visitor{}, value.value);
}

ScopeValue path_scope(std::string pattern) {
  return ScopeValue(ScopeValue::Map{{"path", ScopeValue(std::move(pattern))}});
}

}  // namespace zizo
