/*
 * Trims a web view's context menu down to editing actions, and only when the click lands on
 * editable content. Anywhere else the handler returns TRUE, which tells WebKit the event is
 * handled, so no menu appears. filter_context_menu connects on_context_menu, and that handler
 * edits the menu in place through keep_editing_items.
 */
#include "host/backend/gtk/context_menu_filter.h"

namespace host::gtk {
namespace {

// What a text field's menu may offer: editing, nothing of a browser's (Back, Reload, ...).
bool is_editing_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return true;
    default:
      return false;
  }
}

// Keeps the editing items of `menu` with single separators between them; false when none is left.
bool keep_editing_items(WebKitContextMenu* menu) {
  // Walks a copy of the list, because removing an item changes the list that the menu itself
  // returns.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  bool after_item = false;
  WebKitContextMenuItem* pending_separator = nullptr;
  for (GList* l = items; l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (webkit_context_menu_item_is_separator(item)) {
      // A separator is dropped when no kept item comes before it, or when one is already pending.
      // For example, Back, sep, Copy, sep, sep, Reload, Paste leaves Copy, sep, Paste.
      if (!after_item || pending_separator) {
        webkit_context_menu_remove(menu, item);
      } else {
        pending_separator = item;
      }
    } else if (is_editing_action(webkit_context_menu_item_get_stock_action(item))) {
      after_item = true;
      pending_separator = nullptr;
    } else {
      webkit_context_menu_remove(menu, item);
    }
  }
  // A separator still pending here has no item after it, so it would end the menu.
  if (pending_separator) webkit_context_menu_remove(menu, pending_separator);
  g_list_free(items);
  return webkit_context_menu_get_n_items(menu) > 0;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer) {
  if (!webkit_hit_test_result_context_is_editable(hit)) return TRUE;
  // When items remain, FALSE lets WebKit show the trimmed menu; when none remain, no menu is shown
  // at all.
  return keep_editing_items(menu) ? FALSE : TRUE;
}

}  // namespace

void filter_context_menu(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(&on_context_menu), nullptr);
}

}  // namespace host::gtk
