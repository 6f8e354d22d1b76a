# The layers of src/ and what each may include. A file that includes across a seam stops the
# configure (when included) and the build (run with -P, -DSOURCE_DIR=<repository root>).
#
#   base      src/host/base/            helpers of the shell that the program uses too
#   shell     src/host/ (the rest)      the portable shell and its plug-ins; backend/backend.h
#   gtk       src/host/backend/gtk/     the GTK backend: the only layer that sees GTK, GLib, X11
#   headless  src/host/backend/headless/ the test backend
#   program   src/ outside host/        the program; its entry point (src/main/main.cpp) alone
#                                       picks the backend, so it may include backend/gtk too

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(VERSION 3.25)
endif()

function(zizo_layer_of path out)  # path relative to src/
  if(path MATCHES "^host/base/")
    set(layer base)
  elseif(path MATCHES "^host/backend/gtk/")
    set(layer gtk)
  elseif(path MATCHES "^host/backend/headless/")
    set(layer headless)
  elseif(path MATCHES "^host/")
    set(layer shell)
  elseif(path STREQUAL "main/main.cpp")
    set(layer entry)
  else()
    set(layer program)
  endif()
  set(${out} ${layer} PARENT_SCOPE)
endfunction()

function(zizo_check_layers source_dir)
  set(allowed_base base)
  set(allowed_shell base shell)
  set(allowed_gtk base shell gtk)
  set(allowed_headless base shell headless)
  set(allowed_program base shell program)
  set(allowed_entry base shell program gtk)
  set(seen_by_base "host/base")
  set(seen_by_shell "host/base and the shell (no backend)")
  set(seen_by_gtk "host/base, the shell and backend/gtk")
  set(seen_by_headless "host/base, the shell and backend/headless")
  set(seen_by_program "host/base, the shell and the program (no backend)")
  set(seen_by_entry "host/base, the shell, the program and backend/gtk")
  # The GTK family's headers, for backend/gtk alone.
  set(gtk_headers "^(gtk|gdk|gdk-pixbuf|webkit2|gio|libnotify|libdbusmenu-glib|X11)/|^(glib|glib-object|glib-unix|keybinder)\\.h$")

  file(GLOB_RECURSE files RELATIVE ${source_dir}/src ${source_dir}/src/*.cpp ${source_dir}/src/*.h)
  set(faults "")
  foreach(file ${files})
    zizo_layer_of(${file} layer)
    file(STRINGS ${source_dir}/src/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line ${lines})
      if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
        set(target ${CMAKE_MATCH_1})
        if(NOT EXISTS ${source_dir}/src/${target})
          continue()  # generated or beside the file: not a layer of src/
        endif()
        zizo_layer_of(${target} target_layer)
        if(target_layer STREQUAL "entry")
          set(target_layer program)
        endif()
        if(NOT target_layer IN_LIST allowed_${layer})
          string(APPEND faults
            "  src/${file} includes \"${target}\" (${target_layer}); it may include ${seen_by_${layer}}\n")
        endif()
      elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
        set(target ${CMAKE_MATCH_1})
        if(target MATCHES "${gtk_headers}" AND NOT layer STREQUAL "gtk")
          string(APPEND faults
            "  src/${file} includes <${target}>: GTK, GLib and X11 belong to src/host/backend/gtk\n")
        endif()
      endif()
    endforeach()
  endforeach()
  if(faults)
    message(FATAL_ERROR "Includes across the layers of src/ (cmake/check_layers.cmake):\n${faults}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  zizo_check_layers(${SOURCE_DIR})
endif()
