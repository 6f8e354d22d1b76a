/*
 * Lists GDK's monitors, turning each monitor's logical geometry into physical pixels by its
 * integer scale factor, with the primary moved to the front.
 */
#include "host/backend/gtk/gtk_monitors.h"

#include <gdk/gdk.h>

#include <string>

namespace host::gtk {

std::vector<Monitor> monitors() {
  std::vector<Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  const int count = gdk_display_get_n_monitors(display);
  // Without a primary marked by the X server, the first monitor stands in for it.
  if (!primary && count > 0) primary = gdk_display_get_monitor(display, 0);
  auto describe = [](GdkMonitor* m, int index) {
    GdkRectangle r;
    gdk_monitor_get_geometry(m, &r);
    const int scale = gdk_monitor_get_scale_factor(m);
    const char* model = gdk_monitor_get_model(m);
    Monitor out;
    // A monitor with no model is named by its 1-based index: index 1 gives "monitor-2".
    out.name = model && *model ? model : "monitor-" + std::to_string(index + 1);
    // A monitor at logical x 1920, 1920x1080, scale 2 gives position 3840 and size 3840x2160.
    out.position = {r.x * scale, r.y * scale};
    out.size = {static_cast<uint32_t>(r.width * scale), static_cast<uint32_t>(r.height * scale)};
    out.scale_factor = scale;
    return out;
  };
  for (int i = 0; i < count; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    // Only the primary is inserted at the front; the rest keep GDK's order.
    if (m == primary)
      out.insert(out.begin(), describe(m, i));
    else
      out.push_back(describe(m, i));
  }
  return out;
}

}  // namespace host::gtk
