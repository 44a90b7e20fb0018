#!/usr/bin/env bash
# Installs the Debian packages that a set of targets needs, and only those
# that are missing. Usage: scripts/install-deps.sh run|test|fuzz
set -euo pipefail

# libxkbcommon-dev: Qt6Gui's CMake package looks for it; libxcb1-dev and libwayland-dev:
# the start asks the displays itself why they do not answer; libacl1-dev and
# libattr1-dev: a save gives the new file the old one's access control list and
# extended attributes; libxxhash-dev: the journal of the run's changes checks its records;
# libdbus-1-dev and libice-dev: the start asks the session bus and the session manager
# itself, with a deadline.
# dpkg-dev: dpkg-buildflags, Debian's hardening flags for CI's Release builds.
run_packages=(cmake ninja-build g++ make qt6-base-dev libfontconfig-dev libxkbcommon-dev libxcb1-dev libwayland-dev
              libacl1-dev libattr1-dev libxxhash-dev libdbus-1-dev libice-dev pkgconf
              qt6-wayland fonts-dejavu-core librsvg2-bin)
test_packages=(dpkg-dev libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool x11-utils python3
               clang libclang-rt-14-dev desktop-file-utils appstream strace x11-xserver-utils
               sway grim wtype wl-clipboard libsm-dev acl
               dbus-daemon at-spi2-core python3-pyatspi python3-dbus python3-gi)

case "${1:-run}" in
  run) wanted=("${run_packages[@]}") ;;
  test | fuzz | bench) wanted=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 run|test|fuzz|bench" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing missing packages: ${missing[*]}"
by_hand="as root: apt-get update && apt-get install ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "Not root and no sudo: install them $by_hand" >&2; exit 1; }
  # sudo asks for a password only on a terminal; where it may not be used,
  # its own refusal tells nothing of what to do instead.
  if ! sudo -n true 2>/dev/null && ! { [[ -t 0 ]] && sudo -v; }; then
    echo "Not root and sudo may not be used here: install them $by_hand" >&2
    exit 1
  fi
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq "${missing[@]}"
