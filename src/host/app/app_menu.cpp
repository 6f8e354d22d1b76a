/*
 * Builds the host's standard application menu as a tree of MenuItemSpec values, and turns a stored
 * label into the text it shows. The anonymous-namespace helpers make the three item kinds used
 * here (predefined action, separator, submenu) with every unset field left at its default, so
 * `enabled` stays true and `checked` false throughout. standard_app_menu only assembles those
 * helpers' results; menu_label_text is independent of it and works on any label string.
 */
#include "host/app/app_menu.h"

namespace host {
namespace {

using Kind = MenuItemSpec::Kind;

// The id alone names the predefined action; an omitted accelerator stays empty, as for "services"
// and "zoom".
MenuItemSpec action(std::string id, std::string text, std::string accelerator = {}) {
  return MenuItemSpec{.kind = Kind::kPredefined,
                      .id = std::move(id),
                      .text = std::move(text),
                      .accelerator = std::move(accelerator)};
}

MenuItemSpec separator() { return MenuItemSpec{.kind = Kind::kSeparator}; }

// `id` is passed explicitly as empty only because designated initializers must follow declaration
// order up to `items`.
MenuItemSpec submenu(std::string text, std::vector<MenuItemSpec> items) {
  return MenuItemSpec{
      .kind = Kind::kSubmenu, .id = {}, .text = std::move(text), .items = std::move(items)};
}

// Strips spaces, tabs, CR and LF from both ends; an all-blank string gives "" because `first` is
// npos. Example: "About " (empty app name) has first 0, last 4, so substr(0, 5) gives "About".
std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\n\r");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\n\r");
  return s.substr(first, last - first + 1);
}

}  // namespace

// The same id "close_window" appears under both "File" and "Window", and "Help" is an empty
// submenu; the "&" markers stay in the text for menu_label_text to strip.
std::vector<MenuItemSpec> standard_app_menu(const std::string& product_name,
                                            const std::string& app_name) {
  return {
      submenu(product_name,
              {
                  action("about", trimmed("About " + app_name)),
                  separator(),
                  action("services", "Services"),
                  separator(),
                  action("hide", trimmed("Hide " + app_name), "Command+H"),
                  action("hide_others", "Hide Others", "Option+Command+H"),
                  separator(),
                  action("quit", trimmed("Quit " + app_name), "Command+Q"),
              }),
      submenu("File", {action("close_window", "C&lose Window", "Command+W")}),
      submenu("Edit",
              {
                  action("undo", "Undo", "Command+Z"),
                  action("redo", "Redo", "Shift+Command+Z"),
                  separator(),
                  action("cut", "Cu&t", "Command+X"),
                  action("copy", "&Copy", "Command+C"),
                  action("paste", "&Paste", "Command+V"),
                  action("select_all", "Select &All", "Command+A"),
              }),
      submenu("View", {action("fullscreen", "Toggle Full Screen", "Control+Command+F")}),
      submenu("Window",
              {
                  action("minimize", "&Minimize", "Command+M"),
                  action("zoom", "Zoom"),
                  separator(),
                  action("close_window", "C&lose Window", "Command+W"),
              }),
      submenu("Help", {}),
  };
}

// A lone "&" at the very end fails both branches and is dropped. Example: "A&&B" → i=0 'A'; i=1
// '&' copies label[2] '&' and moves i to 2; i=3 'B' → "A&B". "Cu&t" gives "Cut".
std::string menu_label_text(const std::string& label) {
  std::string out;
  for (size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '&' && i + 1 < label.size()) {
      out += label[++i];  // "&&" keeps one "&"
    } else if (label[i] != '&') {
      out += label[i];
    }
  }
  return out;
}

}  // namespace host
