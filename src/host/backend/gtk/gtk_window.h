#pragma once
// GTK windows, each holding one WebKit web view of our private scheme. Main thread only.
#include <expected>
#include <memory>
#include <string>

#include "host/backend/backend.h"
#include "host/backend/gtk/taskbar_windows.h"

namespace host::gtk {

std::expected<std::unique_ptr<NativeWindow>, std::string> create_window(NativeWindowSpec spec,
                                                                        TaskbarWindows& taskbar);

}  // namespace host::gtk
