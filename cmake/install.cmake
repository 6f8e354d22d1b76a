# `cmake --install build --prefix P` puts the program under P:
#   P/lib/quelto-zizo-rerired/Quelto Zizo Rerired.app/   the bundle; an update replaces it in place,
#                                                        so it has this folder to itself
#   P/lib/quelto-zizo-rerired/uninstall                  removes all of this again
#   P/bin/quelto-zizo-rerired                            a link to the bundle's program
#   P/share/applications/com.tamsel.app.desktop          the menu entry
#   P/share/icons/hicolor/<size>/apps/com.tamsel.app.png the bundle's icons
set(ZIZO_APP_ID "com.tamsel.app")
set(ZIZO_PRODUCT "Quelto Zizo Rerired")
set(ZIZO_HOME_DIR "lib/quelto-zizo-rerired")
set(ZIZO_BUNDLE_NAME "${ZIZO_PRODUCT}.app")
set(ZIZO_INSTALLED_BUNDLE "${ZIZO_HOME_DIR}/${ZIZO_BUNDLE_NAME}")

# A user's copy goes without the debug information the build keeps for its developer (most of
# the program's size), as `cmake --install --strip` would; set before the rule below reads it.
install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)")
install(TARGETS quelto-zizo-rerired quelto-zizo-rerired-install-update
        RUNTIME DESTINATION "${ZIZO_INSTALLED_BUNDLE}/Contents/MacOS")
install(FILES "${BUNDLE_DIR}/Contents/Info.plist" DESTINATION "${ZIZO_INSTALLED_BUNDLE}/Contents")
install(FILES ${CLICK_SOUNDS} DESTINATION "${ZIZO_INSTALLED_BUNDLE}/Contents/Resources/resources")
install(FILES ${BUNDLE_ICONS} DESTINATION "${ZIZO_INSTALLED_BUNDLE}/Contents/Resources/icons")
install(PROGRAMS ${CMAKE_SOURCE_DIR}/cmake/uninstall.sh DESTINATION "${ZIZO_HOME_DIR}" RENAME uninstall)

# The icon theme's sizes, read off the names: "32x32.png" is 32x32; "128x128@2x.png" serves
# 128x128 at scale 2 and 256x256. An update's refresh of the installed icons reads them so too.
foreach(icon ${BUNDLE_ICONS})
  get_filename_component(file "${icon}" NAME)
  if(NOT file MATCHES "^([0-9]+)x([0-9]+)(@2x)?\\.png$")
    continue()
  endif()
  set(width "${CMAKE_MATCH_1}")
  set(height "${CMAKE_MATCH_2}")
  if(CMAKE_MATCH_3)
    math(EXPR double_width "${width} * 2")
    math(EXPR double_height "${height} * 2")
    set(sizes "${double_width}x${double_height}" "${width}x${height}@2")
  else()
    set(sizes "${width}x${height}")
  endif()
  foreach(size ${sizes})
    install(FILES "${icon}" DESTINATION "share/icons/hicolor/${size}/apps" RENAME "${ZIZO_APP_ID}.png")
  endforeach()
endforeach()

# The menu entry travels in the bundle, so that an update brings its own; the install, and the
# refresh after an update, write it to the prefix with Exec naming the prefix's launcher.
set(ZIZO_DESCRIPTION "Floating mechanical-keypad mood rerired")
set(ZIZO_LAUNCHER "quelto-zizo-rerired")
configure_file(${CMAKE_SOURCE_DIR}/src/main/menu_entry.desktop.in
               "${BUNDLE_DIR}/Contents/Resources/${ZIZO_APP_ID}.desktop" @ONLY)
install(FILES "${BUNDLE_DIR}/Contents/Resources/${ZIZO_APP_ID}.desktop"
        DESTINATION "${ZIZO_INSTALLED_BUNDLE}/Contents/Resources")

# The launcher and the menu entry name the prefix given at install time (`--prefix`), so they are
# made then. The link is relative, so a staged install (DESTDIR) works where it is moved to.
install(CODE "set(ZIZO_APP_ID [[${ZIZO_APP_ID}]])
set(ZIZO_PRODUCT [[${ZIZO_PRODUCT}]])
set(ZIZO_INSTALLED_BUNDLE [[${ZIZO_INSTALLED_BUNDLE}]])
set(ZIZO_LAUNCHER [[${ZIZO_LAUNCHER}]])")
install(CODE [[
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  set(launcher "${root}/bin/quelto-zizo-rerired")
  message(STATUS "Installing: ${launcher}")
  file(MAKE_DIRECTORY "${root}/bin")
  file(REMOVE "${launcher}")
  file(CREATE_LINK "../${ZIZO_INSTALLED_BUNDLE}/Contents/MacOS/quelto-zizo-rerired" "${launcher}"
       SYMBOLIC)

  # Exec: the launcher by its full path (a user's ~/.local/bin is often not on the session's
  # PATH), quoted as a desktop entry wants when the path holds a reserved character.
  set(exec "${CMAKE_INSTALL_PREFIX}/bin/quelto-zizo-rerired")
  if(exec MATCHES "[] \t\"'\\\\><~|&;$*?#()`[]")
    string(REPLACE "\\" "\\\\" exec "${exec}")
    string(REPLACE "\"" "\\\"" exec "${exec}")
    string(REPLACE "`" "\\`" exec "${exec}")
    string(REPLACE "$" "\\$" exec "${exec}")
    set(exec "\"${exec}\"")
    string(REPLACE "\\" "\\\\" exec "${exec}")
  endif()
  string(REPLACE "%" "%%" exec "${exec}")
  set(entry "${root}/share/applications/${ZIZO_APP_ID}.desktop")
  message(STATUS "Installing: ${entry}")
  file(MAKE_DIRECTORY "${root}/share/applications")
  file(READ "${root}/${ZIZO_INSTALLED_BUNDLE}/Contents/Resources/${ZIZO_APP_ID}.desktop" text)
  string(REPLACE "\nExec=${ZIZO_LAUNCHER}\n" "\nExec=${exec}\n" text "${text}")
  file(WRITE "${entry}" "${text}")

  # An icon theme that has a cache shows new icons only once the cache is made again.
  set(theme "${root}/share/icons/hicolor")
  find_program(ZIZO_ICON_CACHE gtk-update-icon-cache)
  if(EXISTS "${theme}/icon-theme.cache" AND ZIZO_ICON_CACHE)
    execute_process(COMMAND "${ZIZO_ICON_CACHE}" -q -t -f "${theme}")
  endif()
]])
