#include "host/backend/gtk/gtk_backend.h"

#include "host/fatal.h"

namespace host {
std::unique_ptr<Backend> make_gtk_backend() { fatal("the GTK backend is not built yet"); }
}  // namespace host
