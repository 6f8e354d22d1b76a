#pragma once
// The script every page of our web views runs before any other. Any thread.
#include <string>

namespace host {

// The window's label and the invoke key (host.js reads them; page code never touches them
// directly), the backend's transport (how the page posts a message and where native messages
// arrive), then injected.js beside this file.
//
// injected.js: elements marked data-drag-region move the window. A primary press on the marked
// element itself starts a drag, a double press toggles maximize. A primary press inside a marked
// element drags too, unless it lands on a control or inside an element marked data-no-drag:
// those stay the page's. A press on a scroll bar scrolls instead. The listener sits on window in
// the capture phase, so it acts before the page's own handlers. The same script keeps the
// browser's context menu off the page.
std::string page_script(const std::string& label, const std::string& invoke_key,
                        const std::string& transport);

}  // namespace host
