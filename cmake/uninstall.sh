#!/bin/sh
# Removes Quelto Zizo Rerired from the prefix it was installed to (this script lies in
# <prefix>/lib/quelto-zizo-rerired), and the login entry that starts that copy.
#   uninstall           the program; your journal and preferences stay
#   uninstall --purge   also your journal, preferences, window place and the web view's data
set -eu
usage() { echo "usage: $0 [--purge]" >&2; exit 2; }
purge=false
case "${1:-}" in
  "") ;;
  --purge) purge=true ;;
  *) usage ;;
esac
[ $# -le 1 ] || usage

id=com.tamsel.app
here=$(cd "$(dirname "$0")" && pwd -P)
prefix=$(cd "$here/../.." && pwd -P)
[ "$(basename "$here")" = quelto-zizo-rerired ] && [ -d "$here/Quelto Zizo Rerired.app" ] || {
  echo "uninstall: $here does not hold an installed Quelto Zizo Rerired" >&2
  exit 1
}

# The user's folders. Under sudo they are those of the user who called it, not root's.
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
  home=$(getent passwd "$SUDO_USER" | cut -d: -f6)
  config=$home/.config data=$home/.local/share cache=$home/.cache
  runtime=/run/user/$(id -u "$SUDO_USER")
else
  home=${HOME:-}
  config=${XDG_CONFIG_HOME:-$home/.config}
  data=${XDG_DATA_HOME:-$home/.local/share}
  cache=${XDG_CACHE_HOME:-$home/.cache}
  runtime=${XDG_RUNTIME_DIR:-}
fi

remove() {
  if [ -e "$1" ] || [ -L "$1" ]; then
    rm -rf -- "$1"
    echo "removed $1"
  fi
}

# The launcher only when it is ours (a link into this folder).
launcher=$prefix/bin/quelto-zizo-rerired
if [ -L "$launcher" ]; then
  case "$(readlink -f "$launcher")" in "$here"/*) remove "$launcher" ;; esac
fi
remove "$prefix/share/applications/$id.desktop"
for size in 32x32 128x128 256x256 128x128@2; do
  remove "$prefix/share/icons/hicolor/$size/apps/$id.png"
done
theme=$prefix/share/icons/hicolor
if [ -f "$theme/icon-theme.cache" ] && command -v gtk-update-icon-cache >/dev/null; then
  gtk-update-icon-cache -q -t -f "$theme" || true
fi

# The login entry, when it starts this copy (another copy's entry is left alone).
autostart=$config/autostart/$id.desktop
if [ -f "$autostart" ] && grep -qF "$here/" "$autostart"; then remove "$autostart"; fi

if $purge; then
  remove "$config/$id"
  remove "$autostart"
  remove "$data/$id"
  remove "$cache/$id"
  # The tray image's folder (named with the identifier's dots turned into underscores; without a
  # runtime folder it is inside $cache/$id, and earlier releases put it beside that).
  if [ -n "$runtime" ]; then
    remove "$runtime/com_tamsel_app"
    remove "$runtime/$id"
  fi
  remove "$cache/com_tamsel_app"
fi

# Last, this folder with the bundle and this script.
rm -rf -- "$here"
echo "removed $here"
$purge || echo "your journal and preferences stay in $config/$id (uninstall --purge removes them)"
