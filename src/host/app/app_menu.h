#pragma once
// The host's standard application menu, installed when the application is built.
#include <string>
#include <vector>

#include "host/backend/backend.h"

namespace host {

// Submenus: the product name (About, Services, Hide, Hide Others, Quit), "File", "Edit", "View",
// "Window" and "Help". Items are predefined actions; their ids name the action. `app_name` fills
// "About {}", "Hide {}" and "Quit {}" (trimmed, so an empty name leaves "About", "Hide", "Quit").
std::vector<MenuItemSpec> standard_app_menu(const std::string& product_name,
                                            const std::string& app_name);

// A label as shown: the "&" access-key markers removed ("C&lose Window" → "Close Window").
std::string menu_label_text(const std::string& label);

}  // namespace host
