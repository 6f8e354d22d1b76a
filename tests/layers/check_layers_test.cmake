# cmake/check_layers.cmake over a small tree: each include across a seam is reported by file and
# target, and the includes each layer may make pass.
#   cmake -DSOURCE_DIR=<repository root> -DWORK_DIR=<empty scratch folder> -P check_layers_test.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
foreach(header host/base/utf8.h host/run/spawn.h host/backend/backend.h host/backend/overlay_frames.h
               host/bridge/invocation.h host/schemes/page_server.h host/window/window.h
               host/app/app.h host/plugins/sql/sql_plugin.h
               host/backend/gtk/gtk_backend.h host/backend/headless/headless_backend.h shell/tray.h)
  file(WRITE ${WORK_DIR}/src/${header} "#pragma once\n")
endforeach()

# file | what it includes | reported
set(cases
  "host/base/a.cpp|\"host/base/utf8.h\"|no"
  "host/base/b.cpp|\"host/app/app.h\"|yes"
  "host/base/c.cpp|\"host/run/spawn.h\"|yes"
  "host/run/d.cpp|\"host/base/utf8.h\"|no"
  "host/run/e.cpp|\"host/backend/backend.h\"|yes"
  "host/backend/f.h|\"host/run/spawn.h\"|no"
  "host/backend/g.h|\"host/bridge/invocation.h\"|yes"
  "host/h.cpp|\"host/backend/backend.h\"|no"
  "host/i.cpp|\"host/window/window.h\"|yes"
  "host/bridge/j.cpp|\"host/backend/overlay_frames.h\"|no"
  "host/bridge/k.cpp|\"host/schemes/page_server.h\"|yes"
  "host/schemes/l.cpp|\"host/bridge/invocation.h\"|no"
  "host/schemes/m.cpp|\"host/plugins/sql/sql_plugin.h\"|yes"
  "host/window/n.cpp|\"host/schemes/page_server.h\"|no"
  "host/window/o.cpp|\"host/app/app.h\"|yes"
  "host/app/p.cpp|\"host/window/window.h\"|no"
  "host/app/q.cpp|\"host/plugins/sql/sql_plugin.h\"|yes"
  "host/app/r.cpp|\"host/backend/gtk/gtk_backend.h\"|yes"
  "host/app/s.cpp|\"host/backend/headless/headless_backend.h\"|yes"
  "host/plugins/fs/t.cpp|\"host/app/app.h\"|no"
  "host/plugins/fs/u.cpp|\"shell/tray.h\"|yes"
  "host/window/v.cpp|<glib.h>|yes"
  "host/backend/gtk/w.cpp|<gtk/gtk.h>|no"
  "host/backend/gtk/x.cpp|\"host/window/window.h\"|yes"
  "host/backend/gtk/xa.cpp|\"host/backend/overlay_frames.h\"|no"
  "host/backend/gtk/y.cpp|\"host/app/app.h\"|yes"
  "host/backend/gtk/z.cpp|\"host/backend/headless/headless_backend.h\"|yes"
  "host/backend/headless/aa.cpp|\"host/backend/gtk/gtk_backend.h\"|yes"
  "host/backend/headless/ab.cpp|\"host/run/spawn.h\"|no"
  "host/backend/headless/ac.cpp|\"host/app/app.h\"|yes"
  "shell/ad.cpp|\"host/backend/gtk/gtk_backend.h\"|yes"
  "shell/ae.cpp|<webkit2/webkit2.h>|yes"
  "shell/af.cpp|\"host/plugins/sql/sql_plugin.h\"|no"
  "main/main.cpp|\"host/backend/gtk/gtk_backend.h\"|no"
  "main/ag.cpp|\"host/backend/gtk/gtk_backend.h\"|yes")
foreach(case ${cases})
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 file)
  list(GET fields 1 include)
  file(WRITE ${WORK_DIR}/src/${file} "#include ${include}\n")
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK_DIR}
                        -P ${SOURCE_DIR}/cmake/check_layers.cmake
                RESULT_VARIABLE status ERROR_VARIABLE report)
if(status EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with includes across the seams")
endif()
string(REGEX REPLACE "[ \t\r\n]+" " " report "${report}")
set(wrong "")
foreach(case ${cases})
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 file)
  list(GET fields 2 expected)
  string(FIND "${report}" " src/${file} includes " at)
  if(at EQUAL -1)
    set(reported no)
  else()
    set(reported yes)
  endif()
  if(NOT reported STREQUAL expected)
    string(APPEND wrong "  src/${file}: reported ${reported}, expected ${expected}\n")
  endif()
endforeach()
if(wrong)
  message(FATAL_ERROR "the check judged these includes wrongly:\n${wrong}\nits report:\n${report}")
endif()
