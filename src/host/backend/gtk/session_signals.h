#pragma once
// The signals that end a session's programs: SIGTERM (a logout), SIGHUP (the terminal gone) and
// SIGINT (Ctrl+C in it). One may come at any moment, a logout right after an autostart among
// them, while the event loop that ends the run cleanly starts only once the program is built.
// They are caught from the first moment the program runs code of its own, before any window, and
// kept until the loop takes them over. Before that moment (while the loader maps the libraries,
// some 100 ms) a signal has the disposition the parent left: the default one ends the process, an
// ignored one is lost. Main thread only.
#include <glib.h>

#include <vector>

namespace host::gtk {

// Catches the three signals from now on, noting that one came; also where the parent left them
// blocked, and SIGTERM also where it left it ignored. A SIGINT or SIGHUP that the parent left
// ignored stays ignored for the whole run: a script's background job and nohup ask for that.
// Idempotent.
void catch_session_signals();

// Hands the signals caught to the event loop's thread: each calls `on_signal(data)` there. Answers
// the sources to remove when the loop is done, and sets `already_came` when one came before.
std::vector<guint> loop_takes_session_signals(GSourceFunc on_signal, gpointer data,
                                              bool& already_came);

}  // namespace host::gtk
