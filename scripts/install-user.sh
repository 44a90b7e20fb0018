#!/usr/bin/env bash
# Installs the built program for the current user, without root, or removes
# it again. Usage: scripts/install-user.sh install|uninstall BUILD_DIR
#
# The program keeps its list in a settings file beside its executable, so it
# is installed into a folder of its own that the user can write:
# $PREFIX/lib/itemlist/itemlist, with its list in itemlist.ini there.
set -euo pipefail

action=${1:?install or uninstall}
build=${2:-build}
prefix=${PREFIX:-$HOME/.local}
here=$(cd "$(dirname "$0")/.." && pwd)

program_dir=$prefix/lib/itemlist
link=$prefix/bin/itemlist
desktop=$prefix/share/applications/itemlist.desktop
icon=$prefix/share/icons/hicolor/32x32/apps/itemlist.xpm

case "$action" in
install)
  install -d "$program_dir" "$prefix/bin" "$(dirname "$desktop")" "$(dirname "$icon")"
  install -m 755 "$build/itemlist" "$program_dir/itemlist"
  ln -sfn "$program_dir/itemlist" "$link"
  install -m 644 "$here/app/MAINICON.xpm" "$icon"
  sed "s|@EXEC@|$program_dir/itemlist|" "$here/app/itemlist.desktop.in" > "$desktop"
  chmod 644 "$desktop"
  if command -v update-desktop-database >/dev/null; then update-desktop-database -q "$(dirname "$desktop")" || true; fi
  echo "Installed $program_dir/itemlist (list kept in $program_dir/itemlist.ini),"
  echo "the link $link, the menu entry $desktop and the icon $icon."
  ;;
uninstall)
  rm -f "$link" "$desktop" "$icon" "$program_dir/itemlist"
  # The settings file is the user's list: it stays, and so does its folder.
  rmdir "$program_dir" 2>/dev/null || true
  echo "Removed itemlist; the list in $program_dir/itemlist.ini, if any, is kept."
  ;;
*)
  echo "usage: $0 install|uninstall BUILD_DIR" >&2
  exit 2
  ;;
esac
