#pragma once
// The one JSON library of the tree. Values keep key order; serialize() writes compact text.
#include <boost/json.hpp>

namespace host {
namespace json = boost::json;
}  // namespace host
