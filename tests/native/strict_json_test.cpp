/*
 * Tests the strict parser. Only an object or an array counts as a document, with nothing around it
 * but JSON's four whitespace characters, valid UTF-8, and surrogates only as pairs. Top-level
 * members keep their order and duplicates, with names unescaped and number text kept as written.
 * strict_integer accepts only plain integers inside the given range. One nesting bound applies to
 * every document, and a rejected document still carries the members read before the fault.
 */
#include "host/base/strict_json.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using host::StrictValue;
using Kind = StrictValue::Kind;

// A member named "deep" holding `levels` nested arrays, so the document nests levels + 1 deep.
std::string nested(std::size_t levels) {
  // nested(2) gives {"a":1,"deep":[[]]}: the object plus two arrays, three levels.
  return "{\"a\":1,\"deep\":" + std::string(levels, '[') + std::string(levels, ']') + "}";
}

TEST(StrictJson, WhatIsOneJsonDocument) {
  struct Case {
    std::string text;
    bool accepted;
  };
  // Top-level scalars such as 3 or "a" are refused, so a bare value never passes as a document.
  const Case cases[] = {
      {R"({"a":1})", true},
      {"[1,\"b\",null]", true},
      {" \t\r\n{\"a\":1}\n \r\t", true},
      {"{}", true},
      {"[]", true},
      {"3", false},
      {"\"a\"", false},
      {"null", false},
      {"true", false},
      {R"({"a":1}x)", false},
      {R"({"a":1}{"a":1})", false},
      {R"({"a":1} [])", false},
      {R"({"a":1,})", false},
      {"[1,]", false},
      {R"({"a":1}/*c*/)", false},
      {R"({"a":1,//c
"b":2})",
       false},
      {R"({"a":01})", false},
      {R"({"a":+1})", false},
      {R"({'a':1})", false},
      {R"({a:1})", false},
      {"", false},
      {"  \n", false},
      {"\xEF\xBB\xBF{\"a\":1}", false},             // a byte-order mark is not whitespace
      {"{\"a\":1,\"n\":\"\xFF\"}", false},          // not UTF-8, even where no field reads it
      {"{\"a\":1,\"n\":\"\xED\xA0\x80\"}", false},  // an encoded surrogate is not UTF-8
      {"{\"a\":\"\\ud83d\\ude00\"}", true},         // a surrogate pair is one character
      {"{\"a\":\"\\ud83d\"}", false},
      {"{\"a\":\"\\ude00x\"}", false},
      {R"({"a":1)", false},
      {"{\"a\":1}\v", false},  // whitespace is JSON's four characters only
  };
  for (const Case& c : cases)
    EXPECT_EQ(host::parse_strict(c.text).has_value(), c.accepted) << c.text;
}

TEST(StrictJson, TopLevelMembersInOrderWithNamesUnescapedAndNumbersAsWritten) {
  auto doc = host::parse_strict(
      R"({"x":3.0,"\u0078":-0,"big":99999999999999999999,"s":"a\"\u00e9","o":{"x":1},"x":[2]})");
  ASSERT_TRUE(doc);
  EXPECT_FALSE(doc->is_array);
  ASSERT_EQ(doc->members.size(), 6u);
  const std::pair<std::string, Kind> want[] = {{"x", Kind::kNumber},    {"x", Kind::kInteger},
                                               {"big", Kind::kInteger}, {"s", Kind::kString},
                                               {"o", Kind::kObject},    {"x", Kind::kArray}};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(doc->members[i].first, want[i].first) << i;
    EXPECT_EQ(doc->members[i].second.kind, want[i].second) << i;
  }
  EXPECT_EQ(doc->members[0].second.text, "3.0");
  EXPECT_EQ(doc->members[1].second.text, "-0");
  EXPECT_EQ(doc->members[3].second.text, "a\"\xC3\xA9");
}

TEST(StrictJson, IntegersArePlainAndInRange) {
  struct Case {
    const char* text;
    std::optional<int64_t> want;
  };
  const Case cases[] = {
      {"[-12]", -12},
      {"[0]", 0},
      {"[2147483647]", INT32_MAX},
      {"[-0]", {}},
      {"[1.0]", {}},
      {"[1e0]", {}},
      {"[2147483648]", {}},
      {"[-2147483649]", {}},
      {"[99999999999999999999]", {}},
      {"[\"1\"]", {}},
      {"[true]", {}},
      {"[null]", {}},
  };
  for (const Case& c : cases) {
    auto doc = host::parse_strict(c.text);
    ASSERT_TRUE(doc && doc->members.size() == 1) << c.text;
    // A kInteger value can still be refused: -0 is refused, as is anything past the INT32 bounds
    // given here. 1.0 and 1e0 fail as not plain.
    auto n = host::strict_integer(doc->members[0].second, INT32_MIN, INT32_MAX);
    EXPECT_EQ(n ? std::optional(*n) : std::nullopt, c.want) << c.text;
  }
}

TEST(StrictJson, OneDepthBoundForEveryDocument) {
  EXPECT_TRUE(host::parse_strict(nested(31)));
  EXPECT_TRUE(host::parse_strict(nested(32)));
  // kMaxJsonDepth - 1 arrays inside the object make exactly kMaxJsonDepth levels, which is
  // accepted. One more array is refused.
  EXPECT_TRUE(host::parse_strict(nested(host::kMaxJsonDepth - 1)));
  auto too_deep = host::parse_strict(nested(host::kMaxJsonDepth));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().message, "nested more than 1000 levels deep");
  // What came before the fault is still known: a bridge request's key, say.
  const auto& seen = too_deep.error().seen.members;
  // "a" was read completely before the fault, and "deep" has its name recorded even though its
  // value is what failed.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, "a");
  EXPECT_EQ(seen[0].second.text, "1");
  EXPECT_EQ(seen[1].first, "deep");
  // Far past the bound, the parser stops rather than running out of stack.
  EXPECT_FALSE(host::parse_strict(std::string(1'000'000, '[')));
}

}  // namespace
