/*
 * Checks the conversion of accelerator text into keybinder's bracketed form, and the origin taken
 * from a page URL.
 */
#include "host/backend/gtk/gtk_shortcut.h"

#include <gtest/gtest.h>

#include "host/backend/gtk/page_transport.h"

namespace {

TEST(GtkShortcut, AcceleratorTextBecomesKeybinderText) {
  // Modifiers match in any case, CmdOrCtrl becomes Control, key names map to key symbols, and + or
  // , may be the key after the last modifier.
  const std::pair<const char*, const char*> cases[] = {
      {"alt+space", "<Alt>space"},
      {"Alt+Space", "<Alt>space"},
      {"CmdOrCtrl+Shift+K", "<Control><Shift>k"},
      {"ctrl+alt+super+F12", "<Control><Alt><Super>F12"},
      {"shift+Enter", "<Shift>Return"},
      {"ctrl++", "<Control>plus"},
      {"ctrl+,", "<Control>comma"},
      {"alt+ArrowUp", "<Alt>Up"},
      {"alt+7", "<Alt>7"},
      {"ctrl+Print", "<Control>Print"},
  };
  for (const auto& [input, expected] : cases) {
    auto out = host::gtk::keybinder_accelerator(input);
    ASSERT_TRUE(out) << input << ": " << out.error();
    EXPECT_EQ(*out, expected) << input;
  }
}

TEST(GtkShortcut, BadAcceleratorsAreRefused) {
  // Refused: nothing, a modifier with no key after it, a modifier alone, a key before a modifier,
  // two plain keys, an unknown key name and an extra plus.
  for (const char* input : {"", "alt+", "alt", "space+alt", "a+b", "alt+nosuchkey", "alt++space"}) {
    auto out = host::gtk::keybinder_accelerator(input);
    EXPECT_FALSE(out) << input << " gave " << out.value_or("");
  }
}

TEST(GtkWindow, OriginOfAUrl) {
  // Scheme and host are lowercased, path, query and fragment are dropped and a port is kept, while
  // a URL without a host, or no URL at all, gives "null".
  EXPECT_EQ(host::gtk::origin_of("zizo://localhost/index.html"), "zizo://localhost");
  EXPECT_EQ(host::gtk::origin_of("ZIZO://LocalHost?x#y"), "zizo://localhost");
  EXPECT_EQ(host::gtk::origin_of("https://example.com:8443/a/b"), "https://example.com:8443");
  EXPECT_EQ(host::gtk::origin_of("about:blank"), "null");
  EXPECT_EQ(host::gtk::origin_of(nullptr), "null");
}

}  // namespace
