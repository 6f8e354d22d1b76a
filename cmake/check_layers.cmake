# The layers of src/ and what each may include. A file that includes across a seam stops the
# configure (when included) and the build (run with -P, -DSOURCE_DIR=<repository root>).
#
# The wings of the portable host, from the bottom; each may include those below it:
#   base      src/host/base/            helpers of the host that the program uses too
#   run       src/host/run/             the main thread's door, the pools, the mailbox, spawn
#   seam      src/host/backend/ (its own files: backend.h, geometry, window config, overlay
#             frames) and any file directly in src/host/: what the OS offers the host
#   bridge    src/host/bridge/          invocations, command tables, access test, page script
#   schemes   src/host/schemes/         page server, asset scheme
#   window    src/host/window/          window, window host
#   app       src/host/app/             builder, app, handle, core, restart
#   plugins   src/host/plugins/         the plug-ins, core/ included
# and beside them:
#   gtk       src/host/backend/gtk/     the GTK backend: the only layer that sees GTK, GLib, X11;
#                                       it may use the seam, run and base
#   headless  src/host/backend/headless/ the test backend: the seam, run and base
#   program   src/ outside host/        the program: the host without its backends; its entry
#                                       point (src/main/main.cpp) alone picks the backend, so it
#                                       may include backend/gtk too

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(VERSION 3.25)
endif()

function(zizo_layer_of path out)  # path relative to src/
  if(path MATCHES "^host/(base|run|bridge|schemes|window|app|plugins)/")
    set(layer ${CMAKE_MATCH_1})
  elseif(path MATCHES "^host/backend/gtk/")
    set(layer gtk)
  elseif(path MATCHES "^host/backend/headless/")
    set(layer headless)
  elseif(path MATCHES "^host/")
    set(layer seam)
  elseif(path STREQUAL "main/main.cpp")
    set(layer entry)
  else()
    set(layer program)
  endif()
  set(${out} ${layer} PARENT_SCOPE)
endfunction()

function(zizo_check_layers source_dir)
  set(wings base run seam bridge schemes window app plugins)
  set(below "")
  foreach(wing ${wings})
    list(APPEND below ${wing})
    set(allowed_${wing} ${below})
  endforeach()
  set(allowed_gtk base run seam gtk)
  set(allowed_headless base run seam headless)
  set(allowed_program ${wings} program)
  set(allowed_entry ${wings} program gtk)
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
          string(REPLACE ";" ", " seen "${allowed_${layer}}")
          string(APPEND faults
            "  src/${file} includes \"${target}\" (${target_layer}); ${layer} may include ${seen}\n")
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
