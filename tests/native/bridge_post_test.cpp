/*
 * Tests the GTK backend's helpers that decide which page requests become bridge messages.
 * is_bridge_post judges the method and URI, posted_by_page compares a request's Origin header with
 * the page's origin, and read_posted_body reads a posted body up to a bound. Each test runs a
 * table of inputs against the expected result.
 */
#include "host/backend/gtk/bridge_post.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(BridgePost, OnlyAPostToTheBridgePathOfOurOriginIsAMessage) {
  const struct {
    const char* method;
    const char* uri;
    bool message;
  } cases[] = {
      {"POST", "zizo://localhost/__zizo/invoke", true},
      {"POST", "zizo://localhost/__zizo/invoke?again", true},
      {"GET", "zizo://localhost/__zizo/invoke", false},
      {"post", "zizo://localhost/__zizo/invoke", false},
      {"POST", "zizo://localhost/index.html", false},
      {"POST", "zizo://localhost/__zizo/invoke/more", false},
      {"POST", "zizo://localhost.example.com/__zizo/invoke", false},
      {"POST", "asset://localhost/__zizo/invoke", false},
      {nullptr, "zizo://localhost/__zizo/invoke", false},
      {"POST", nullptr, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(host::gtk::is_bridge_post(c.method, c.uri), c.message)
        << (c.method ? c.method : "(null)") << ' ' << (c.uri ? c.uri : "(null)");
}

// A missing Origin header counts as the page's own. The origin "null" never matches, not even a
// page origin of "null".
TEST(BridgePost, APostFromAnotherOriginIsNotThePagesOwn) {
  const struct {
    const char* origin_header;
    const char* page_origin;
    bool own;
  } cases[] = {
      // WebKit sends no Origin header for a page's requests to its own origin.
      {nullptr, "zizo://localhost", true},
      {"zizo://localhost", "zizo://localhost", true},
      // A sandboxed frame's, or a data: document's.
      {"null", "zizo://localhost", false},
      {"null", "null", false},
      {"http://127.0.0.1:8080", "zizo://localhost", false},
      {"zizo://localhost", "http://127.0.0.1:8080", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(host::gtk::posted_by_page(c.origin_header, c.page_origin), c.own)
        << (c.origin_header ? c.origin_header : "(none)") << " into " << c.page_origin;
}

// The sizes are empty, a middle size, exactly the bound, and five past it. Reading stops at one
// byte over the bound, so kMaxMessageBytes + 5 yields kMaxMessageBytes + 1 bytes with whole false:
// enough to tell the body is too long without reading all of it.
TEST(BridgePost, ABodyIsReadUpToOneByteOverTheBound) {
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{70000}, host::kMaxMessageBytes, host::kMaxMessageBytes + 5}) {
    std::string sent(size, 'x');
    if (size) sent.front() = '{';
    // The stream is given no destroy function and is released before `sent` leaves scope.
    GInputStream* stream = g_memory_input_stream_new_from_data(sent.data(), sent.size(), nullptr);
    host::gtk::PostedBody body = host::gtk::read_posted_body(stream);
    g_object_unref(stream);
    EXPECT_EQ(body.error, "");
    EXPECT_EQ(body.whole, size <= host::kMaxMessageBytes) << size;
    ASSERT_EQ(body.text.size(), std::min(size, host::kMaxMessageBytes + 1)) << size;
    EXPECT_EQ(body.text, sent.substr(0, body.text.size())) << size;
  }
}

}  // namespace
