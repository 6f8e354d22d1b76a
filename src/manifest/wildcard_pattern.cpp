/*
 * Compiles a pattern text into a token list once, then matches labels against those tokens.
 * compile rejects malformed escapes, classes and ranges with a message quoting the pattern.
 * matches walks the text, handling stars itself and letting token_matches decide every other
 * token.
 */
#include "manifest/wildcard_pattern.h"

namespace zizo {

std::expected<WildcardPattern, std::string> WildcardPattern::compile(std::string_view pattern) {
  WildcardPattern out;
  out.text_ = std::string(pattern);
  auto fail = [&](std::string_view why) {
    return std::unexpected("invalid pattern `" + std::string(pattern) + "`: " + std::string(why));
  };
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '*') {
      // Consecutive stars are one star.
      if (out.tokens_.empty() || out.tokens_.back().kind != Token::Kind::kStar)
        out.tokens_.push_back({Token::Kind::kStar});
    } else if (c == '?') {
      out.tokens_.push_back({Token::Kind::kAny});
    } else if (c == '\\') {
      if (++i == pattern.size()) return fail("dangling escape");
      out.tokens_.push_back({Token::Kind::kLiteral, pattern[i]});
    } else if (c == '[') {
      Token t{Token::Kind::kClass};
      size_t j = i + 1;
      if (j < pattern.size() && pattern[j] == '!') t.negated = true, ++j;
      bool closed = false;
      // A ']' right after '[' or '[!' is a member, not the end, so "[]a]" holds ']' and 'a'.
      for (bool first = true; j < pattern.size(); first = false) {
        char lo = pattern[j];
        if (lo == ']' && !first) {
          closed = true;
          break;
        }
        if (lo == '\\') {
          if (++j == pattern.size()) return fail("dangling escape");
          lo = pattern[j];
        }
        char hi = lo;
        // A hyphen forms a range only when a character other than ']' follows it: "[a-z]" gives
        // the range a..z, while "[a-]" gives 'a' and a literal '-'.
        if (j + 2 < pattern.size() && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
          hi = pattern[j + 2];
          j += 2;
          if (hi < lo) return fail("range out of order");
        }
        t.ranges.emplace_back(lo, hi);
        ++j;
      }
      if (!closed) return fail("unclosed character class");
      out.tokens_.push_back(std::move(t));
      // Leaves i on the closing ']'; the outer loop's increment steps past it.
      i = j;
    } else {
      out.tokens_.push_back({Token::Kind::kLiteral, c});
    }
  }
  return out;
}

bool WildcardPattern::token_matches(const Token& token, char c) const {
  switch (token.kind) {
    case Token::Kind::kLiteral:
      return c == token.literal;
    case Token::Kind::kAny:
      return true;
    case Token::Kind::kClass: {
      bool in = false;
      for (auto [lo, hi] : token.ranges) in = in || (c >= lo && c <= hi);
      return in != token.negated;
    }
    // Stars never reach here; matches() handles them itself.
    case Token::Kind::kStar:
      break;
  }
  return false;
}

bool WildcardPattern::matches(std::string_view text) const {
  // Greedy match with one backtrack point, the last star seen: linear for patterns like ours.
  size_t t = 0, p = 0;
  size_t star = std::string_view::npos, star_text = 0;
  while (t < text.size()) {
    if (p < tokens_.size() && tokens_[p].kind == Token::Kind::kStar) {
      star = p++;
      star_text = t;
    } else if (p < tokens_.size() && token_matches(tokens_[p], text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < tokens_.size() && tokens_[p].kind == Token::Kind::kStar) ++p;
  return p == tokens_.size();
}

}  // namespace zizo
