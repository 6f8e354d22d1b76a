// The e2e test host's HTTP request reader: what it accepts, what it refuses and with which
// status, and that it never reads past its limits.
#include <gtest/gtest.h>

#include "../support/http.h"

namespace {

using test_http::Limits;
using test_http::ParseStatus;
using test_http::Request;

// The wire carries four bytes ("NEXT") after the 7-byte body, so the parser must stop at the
// body's end and leave a following request unread.
TEST(TestHostHttp, ReadsARequestWithItsBodyAndNothingMore) {
  const std::string wire =
      "POST /__zizo/invoke?x=1 HTTP/1.1\r\nHost: 127.0.0.1:9\r\nContent-Type:  application/json "
      "\r\n"
      "Content-Length: 7\r\nCookie: a=1; zizo_token=t%20k\r\n\r\n{\"a\":1}NEXT";
  Request r;
  auto result = test_http::parse_request(wire, {}, r);
  ASSERT_EQ(result.status, ParseStatus::kComplete) << result.error;
  // The request counts as everything up to the body's last byte, which is wire.size() - 4.
  EXPECT_EQ(result.consumed, wire.size() - 4);
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/__zizo/invoke");
  EXPECT_EQ(r.query, "x=1");
  // Lookup is by lower-case name, and the two leading spaces and the trailing space around the
  // value are trimmed.
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_EQ(r.body, "{\"a\":1}");
  // cookie_value matches whole names only, so "zizo" does not find "zizo_token", and the value
  // comes back undecoded.
  EXPECT_EQ(test_http::cookie_value(*r.header("cookie"), "zizo_token"), "t%20k");
  EXPECT_EQ(test_http::cookie_value(*r.header("cookie"), "zizo"), std::nullopt);
}

TEST(TestHostHttp, WaitsForTheWholeHeadAndBody) {
  const std::string wire = "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\n\r\nbody";
  // The cuts are: nothing at all, the middle of the request line, one CRLF short of the blank line
  // that ends the head, and one byte short of the body.
  for (size_t cut : {size_t{0}, size_t{10}, wire.find("\r\n\r\n") + 2, wire.size() - 1}) {
    Request r;
    EXPECT_EQ(test_http::parse_request(wire.substr(0, cut), {}, r).status, ParseStatus::kIncomplete)
        << "cut at " << cut;
  }
}

TEST(TestHostHttp, RefusesMalformedAndOversizedRequests) {
  // The limits are small enough that each bound can be passed by one: a 17-byte Content-Length, a
  // fourth header, and 120 bytes of header value against a 128-byte head.
  const Limits small{.max_head = 128, .max_headers = 3, .max_body = 16};
  const struct {
    const char* name;
    std::string wire;
    int status;
  } cases[] = {
      {"absolute target", "GET http://x/ HTTP/1.1\r\nHost: h\r\n\r\n", 400},
      {"extra space", "GET  / HTTP/1.1\r\nHost: h\r\n\r\n", 400},
      {"fragment in target", "GET /a#b HTTP/1.1\r\nHost: h\r\n\r\n", 400},
      {"control byte in target", "GET /a\x01 HTTP/1.1\r\nHost: h\r\n\r\n", 400},
      {"other version", "GET / HTTP/2.0\r\nHost: h\r\n\r\n", 505},
      {"no version", "GET /\r\nHost: h\r\n\r\n", 400},
      {"no Host on 1.1", "GET / HTTP/1.1\r\n\r\n", 400},
      {"folded header", "GET / HTTP/1.1\r\nHost: h\r\n  more\r\n\r\n", 400},
      {"space before colon", "GET / HTTP/1.1\r\nHost : h\r\n\r\n", 400},
      {"no colon", "GET / HTTP/1.1\r\nHost h\r\n\r\n", 400},
      {"control byte in value", "GET / HTTP/1.1\r\nHost: h\x7f\r\n\r\n", 400},
      {"chunked body", "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
      {"signed length", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: +4\r\n\r\n", 400},
      {"conflicting lengths",
       "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
      {"body too large", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 17\r\n\r\n", 413},
      {"too many headers", "GET / HTTP/1.1\r\nHost: h\r\nA: 1\r\nB: 2\r\nC: 3\r\n\r\n", 431},
      {"head too large, complete",
       "GET / HTTP/1.1\r\nHost: h\r\nA: " + std::string(120, 'a') + "\r\n\r\n", 431},
      {"head too large, unfinished", "GET / HTTP/1.1\r\nHost: h\r\nA: " + std::string(120, 'a'),
       431},
  };
  for (const auto& c : cases) {
    Request r;
    auto result = test_http::parse_request(c.wire, small, r);
    EXPECT_EQ(result.status, ParseStatus::kError) << c.name;
    EXPECT_EQ(result.error_status, c.status) << c.name << ": " << result.error;
  }
}

TEST(TestHostHttp, QueryParametersAndSecrets) {
  // Values are percent-decoded and "+" becomes a space, names must match exactly, and a broken
  // escape such as "%4" is kept as written.
  EXPECT_EQ(test_http::query_param("a=1&zizo_token=ab%2Fc+d", "zizo_token"), "ab/c d");
  EXPECT_EQ(test_http::query_param("zizo_token_x=1", "zizo_token"), std::nullopt);
  EXPECT_EQ(test_http::query_param("a=%4", "a"), "%4");
  EXPECT_TRUE(test_http::same_secret("abc", "abc"));
  EXPECT_FALSE(test_http::same_secret("abc", "abd"));
  // A secret that shares a prefix but differs in length is not the same.
  EXPECT_FALSE(test_http::same_secret("abc", "abcd"));
}

TEST(TestHostHttp, ResponsesCarryTheirLengthAndNoInjectedHeaders) {
  // The header whose value holds CR LF is dropped, and the supplied Content-Length is replaced by
  // the body's real length, 5. Connection: close is always added.
  test_http::Response r{
      200, {{"X-A", "1"}, {"X-B", "2\r\nSet-Cookie: evil"}, {"Content-Length", "99"}}, "hello"};
  const std::string wire = test_http::serialize(r);
  EXPECT_EQ(wire,
            "HTTP/1.1 200 OK\r\nX-A: 1\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
}

}  // namespace
