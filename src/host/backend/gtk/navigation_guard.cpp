#include "host/backend/gtk/navigation_guard.h"

#include "host/backend/gtk/page_transport.h"
#include "host/backend/gtk/web_context.h"

namespace host::gtk {
namespace {

const char* request_uri(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  return request ? webkit_uri_request_get_uri(request) : nullptr;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      // Redirects come here too, each with the address it leads to.
      if (is_own_page(request_uri(WEBKIT_NAVIGATION_POLICY_DECISION(decision)))) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // The program opens its windows itself; a page never does.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision) ||
          (response && is_own_page(webkit_uri_response_get_uri(response))))
        return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// A drag that began in another program: a link from a browser, a file from a file manager.
bool from_elsewhere(GdkDragContext* context) {
  return gtk_drag_get_source_widget(context) == nullptr;
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!from_elsewhere(context)) return FALSE;
  gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
  return TRUE;
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!from_elsewhere(context)) return FALSE;
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

// The web view never saw such a drag arrive, so it does not see it leave, nor any of its data.
void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer) {
  if (from_elsewhere(context)) g_signal_stop_emission_by_name(widget, "drag-leave");
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                           GtkSelectionData*, guint, guint, gpointer) {
  if (from_elsewhere(context)) g_signal_stop_emission_by_name(widget, "drag-data-received");
}

}  // namespace

bool is_own_page(const char* uri) { return uri && origin_of(uri) == kLocalOrigin; }

void guard_navigation(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(&on_decide_policy), nullptr);
  g_signal_connect(view, "drag-motion", G_CALLBACK(&on_drag_motion), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(&on_drag_drop), nullptr);
  g_signal_connect(view, "drag-leave", G_CALLBACK(&on_drag_leave), nullptr);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(&on_drag_data_received), nullptr);
}

}  // namespace host::gtk
