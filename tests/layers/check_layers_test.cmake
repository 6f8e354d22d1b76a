# cmake/check_layers.cmake over a small tree: each include across a seam is reported by file and
# target, and the includes each layer may make pass.
#   cmake -DSOURCE_DIR=<repository root> -DWORK_DIR=<empty scratch folder> -P check_layers_test.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
foreach(header host/base/utf8.h host/app.h host/backend/backend.h host/backend/gtk/gtk_backend.h
               host/backend/headless/headless_backend.h shell/tray.h)
  file(WRITE ${WORK_DIR}/src/${header} "#pragma once\n")
endforeach()

# file | what it includes | reported
set(cases
  "host/base/a.cpp|\"host/base/utf8.h\"|no"
  "host/base/b.cpp|\"host/app.h\"|yes"
  "host/c.cpp|\"host/backend/backend.h\"|no"
  "host/d.cpp|\"host/backend/gtk/gtk_backend.h\"|yes"
  "host/e.cpp|\"host/backend/headless/headless_backend.h\"|yes"
  "host/f.cpp|\"shell/tray.h\"|yes"
  "host/g.cpp|<glib.h>|yes"
  "host/backend/gtk/h.cpp|<gtk/gtk.h>|no"
  "host/backend/gtk/i.cpp|\"host/backend/headless/headless_backend.h\"|yes"
  "host/backend/headless/j.cpp|\"host/backend/gtk/gtk_backend.h\"|yes"
  "host/backend/headless/k.cpp|\"host/app.h\"|no"
  "shell/l.cpp|\"host/backend/gtk/gtk_backend.h\"|yes"
  "shell/m.cpp|<webkit2/webkit2.h>|yes"
  "shell/n.cpp|\"host/base/utf8.h\"|no"
  "main/main.cpp|\"host/backend/gtk/gtk_backend.h\"|no"
  "main/o.cpp|\"host/backend/gtk/gtk_backend.h\"|yes")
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
