/*
 * Checks that serialize_window_state writes a position as compact JSON with x before y, and that
 * parse_window_state reads it back. It also fixes which texts the parser takes: an object with
 * exactly one integer x and one integer y in any order, with further members ignored, or an array
 * of exactly two integers.
 */
#include "shell/window_state.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowState, WritesCompactXFirst) {
  EXPECT_EQ(zizo::serialize_window_state({-12, 845}), R"({"x":-12,"y":845})");
  // The 17 characters are 11 of framing, {"x": then ,"y": then }, plus three for -12 and three for
  // 845.
  EXPECT_EQ(zizo::serialize_window_state({-12, 845}).size(), 17u);
  const std::string extremes = zizo::serialize_window_state({INT32_MIN, INT32_MIN});
  // 11 characters of framing plus two 11-character -2147483648, the longest an int32 can be
  // written.
  EXPECT_EQ(extremes.size(), 33u);
  EXPECT_EQ(zizo::parse_window_state(extremes), (zizo::WindowState{INT32_MIN, INT32_MIN}));
  EXPECT_EQ(zizo::parse_window_state(zizo::serialize_window_state({INT32_MAX, 0})),
            (zizo::WindowState{INT32_MAX, 0}));
}

TEST(WindowState, ReadingRules) {
  struct Case {
    std::string text;
    std::optional<zizo::WindowState> want;
  };
  const zizo::WindowState p{3, -4};
  // The rejected cases cover a missing or repeated name, a name that differs only in case, the
  // wrong array length, and any x that is not an int32 written as a plain integer, including -0
  // and values one past either end.
  const Case cases[] = {
      {R"({"x":3,"y":-4})", p},
      {R"({"y":-4,"x":3})", p},
      {R"({"x":3,"y":-4,"z":[1,{"a":null}],"X":"no"})", p},
      {"[3,-4]", p},
      {R"({"x":3})", std::nullopt},
      {R"({"x":3,"y":-4,"x":3})", std::nullopt},
      {R"({"X":3,"y":-4})", std::nullopt},
      {"[3]", std::nullopt},
      {"[3,-4,5]", std::nullopt},
      {R"({"x":3.0,"y":-4})", std::nullopt},
      {R"({"x":-0,"y":-4})", std::nullopt},
      {R"({"x":2147483648,"y":-4})", std::nullopt},
      {R"({"x":-2147483649,"y":-4})", std::nullopt},
      {R"({"x":"3","y":-4})", std::nullopt},
      {R"({"x":true,"y":-4})", std::nullopt},
      {R"({"x":null,"y":-4})", std::nullopt},
      {R"({"x":[3],"y":-4})", std::nullopt},
      {R"({"\u0078":3,"y":-4})", p},  // names compared after unescaping
      // A further member may hold any value, however deeply nested.
      {"{\"x\":3,\"z\":" + std::string(32, '[') + std::string(32, ']') + ",\"y\":-4}", p},
  };
  for (const Case& c : cases) EXPECT_EQ(zizo::parse_window_state(c.text), c.want) << c.text;
}

}  // namespace
