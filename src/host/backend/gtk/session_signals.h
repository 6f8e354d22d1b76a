#pragma once
// The signals that end a session's programs: SIGTERM (a logout), SIGHUP (the terminal gone) and
// SIGINT (Ctrl+C in it). One may come at any moment from the program's first instruction on, a
// logout right after an autostart among them, while the event loop that ends the run cleanly
// starts only once the program is built. They are caught from the start and kept until the loop
// takes them over. Main thread only.
#include <glib.h>

#include <vector>

namespace host::gtk {

// Catches the three signals from now on (also where the parent left them ignored or blocked),
// noting that one came. Idempotent.
void catch_session_signals();

// Hands the three signals to the event loop's thread: each calls `on_signal(data)` there. Answers
// the sources to remove when the loop is done, and sets `already_came` when one came before.
std::vector<guint> loop_takes_session_signals(GSourceFunc on_signal, gpointer data,
                                              bool& already_came);

}  // namespace host::gtk
