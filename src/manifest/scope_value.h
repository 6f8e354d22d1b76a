#pragma once
// A scope value of a permission: null, boolean, number, text, list or map, as the rules and
// grants carry it. Operations read it converted to JSON.
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "host/base/json.h"

namespace zizo {

struct ScopeValue {
  using Number = std::variant<int64_t, double>;
  using List = std::vector<ScopeValue>;
  using Map = std::map<std::string, ScopeValue>;
  std::variant<std::monostate, bool, Number, std::string, List, Map> value;

  ScopeValue() = default;
  ScopeValue(std::monostate) {}
  ScopeValue(bool b) : value(b) {}
  ScopeValue(int64_t n) : value(Number(n)) {}
  ScopeValue(double d) : value(Number(d)) {}
  ScopeValue(std::string s) : value(std::move(s)) {}
  ScopeValue(const char* s) : value(std::string(s)) {}
  ScopeValue(List l) : value(std::move(l)) {}
  ScopeValue(Map m) : value(std::move(m)) {}

  bool operator==(const ScopeValue&) const = default;
};

// The value as JSON: maps become objects in ascending key order. A number that is not finite has
// no JSON form and is an error.
std::expected<host::json::value, std::string> to_json(const ScopeValue& value);

// {"path": pattern}: the form every file scope takes.
ScopeValue path_scope(std::string pattern);

}  // namespace zizo
