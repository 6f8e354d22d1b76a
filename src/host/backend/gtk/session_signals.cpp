#include "host/backend/gtk/session_signals.h"

#include <glib-unix.h>
#include <signal.h>

namespace host::gtk {
namespace {

constexpr int kSessionSignals[] = {SIGTERM, SIGINT, SIGHUP};

volatile sig_atomic_t signal_came = 0;
bool caught = false;
// Those of kSessionSignals that the program takes: not a SIGINT or SIGHUP the parent ignores.
std::vector<int> taken;

// A shell's background job (`program &` in a script) starts with SIGINT ignored, so that Ctrl+C
// in the terminal leaves it running, and nohup starts one with SIGHUP ignored, so that the
// terminal's end does: the program keeps that. A logout's SIGTERM ends it however it started.
bool parent_ignores(int signal) {
  if (signal == SIGTERM) return false;
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void note_signal(int) { signal_came = 1; }

}  // namespace

void catch_session_signals() {
  if (caught) return;
  caught = true;
  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kSessionSignals) {
    sigaddset(&set, signal);
    if (parent_ignores(signal)) continue;
    sigaction(signal, &action, nullptr);
    taken.push_back(signal);
  }
  // A mask is inherited through exec, and every thread started later inherits this one's.
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

std::vector<guint> loop_takes_session_signals(GSourceFunc on_signal, gpointer data,
                                              bool& already_came) {
  std::vector<guint> sources;
  // GLib's handler replaces ours for each signal here; one that came before is in the flag, one
  // that comes after reaches the loop. Read after the last replacement, no signal falls between.
  // Ahead of other work: the idle that begins the run sees that it is to end instead.
  for (int signal : taken)
    sources.push_back(g_unix_signal_add_full(G_PRIORITY_HIGH, signal, on_signal, data, nullptr));
  already_came = signal_came != 0;
  return sources;
}

}  // namespace host::gtk
