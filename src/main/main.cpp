// Quelto Zizo Rerired: a small desktop mood journal.
#include "host/backend/gtk/gtk_backend.h"
#include "main/program.h"
#include "shell/run_events.h"

int main() {
  auto app = zizo::build_program({.backend = host::make_gtk_backend()});
  app->run(zizo::handle_run_event);
}
