/*
 * Checks is_own_page, which tells whether a URI is one of the application's own pages. Only the
 * private "zizo" scheme with host "localhost" counts: scheme and host are matched without regard
 * to case, a path, query or fragment may follow, and any port, user information or longer host is
 * refused. Other schemes, an empty string and a null pointer are refused.
 */
#include "host/backend/gtk/navigation_guard.h"

#include <gtest/gtest.h>

namespace {

TEST(NavigationGuard, OnlyThePrivateSchemesOwnHostIsOurPage) {
  const struct {
    const char* uri;
    bool own;
  } cases[] = {
      {"zizo://localhost/index.html", true},
      {"zizo://localhost", true},
      {"zizo://localhost/index.html?again#top", true},
      {"ZIZO://LocalHost/index.html", true},
      {"zizo://localhost.example.com/", false},
      {"zizo://user@localhost/", false},
      {"zizo://localhost:8080/", false},
      {"asset://localhost/index.html", false},
      {"http://localhost/index.html", false},
      {"https://example.com/", false},
      {"file:///etc/passwd", false},
      {"about:blank", false},
      {"data:text/html,<p>x</p>", false},
      {"", false},
      {nullptr, false},
  };
  // Null is printed as "(null)" so the failure message can be streamed.
  for (const auto& c : cases)
    EXPECT_EQ(host::gtk::is_own_page(c.uri), c.own) << (c.uri ? c.uri : "(null)");
}

}  // namespace
