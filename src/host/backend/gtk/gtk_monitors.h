#pragma once
// The screens as GDK sees them. Main thread only.
#include <vector>

#include "host/backend/geometry.h"

namespace host::gtk {

// The primary monitor first; bounds in physical pixels.
std::vector<Monitor> monitors();

}  // namespace host::gtk
