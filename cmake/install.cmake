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

# The icon theme's sizes; the 256 px picture also serves 128 px at scale 2.
foreach(pair "32x32.png;32x32" "128x128.png;128x128" "128x128@2x.png;256x256" "128x128@2x.png;128x128@2")
  list(GET pair 0 file)
  list(GET pair 1 size)
  install(FILES "${CMAKE_SOURCE_DIR}/icons/${file}" DESTINATION "share/icons/hicolor/${size}/apps"
          RENAME "${ZIZO_APP_ID}.png")
endforeach()

# The launcher and the menu entry name the prefix given at install time (`--prefix`), so they are
# made then. The link is relative, so a staged install (DESTDIR) works where it is moved to.
install(CODE "set(ZIZO_APP_ID [[${ZIZO_APP_ID}]])
set(ZIZO_PRODUCT [[${ZIZO_PRODUCT}]])
set(ZIZO_INSTALLED_BUNDLE [[${ZIZO_INSTALLED_BUNDLE}]])
set(ZIZO_DESCRIPTION [[Floating mechanical-keypad mood rerired]])")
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
  file(WRITE "${entry}" "[Desktop Entry]
Type=Application
Version=1.4
Name=${ZIZO_PRODUCT}
Comment=${ZIZO_DESCRIPTION}
Icon=${ZIZO_APP_ID}
Exec=${exec}
Terminal=false
Categories=Utility;
StartupWMClass=${ZIZO_APP_ID}
")

  # An icon theme that has a cache shows new icons only once the cache is made again.
  set(theme "${root}/share/icons/hicolor")
  find_program(ZIZO_ICON_CACHE gtk-update-icon-cache)
  if(EXISTS "${theme}/icon-theme.cache" AND ZIZO_ICON_CACHE)
    execute_process(COMMAND "${ZIZO_ICON_CACHE}" -q -t -f "${theme}")
  endif()
]])
