#!/usr/bin/env bash
# Installs what is missing, builds optimised, and starts the simulator window.
# Any arguments are passed to the program (see README.md: --drive, --database, --profile). The
# install and the build run in the checkout; the program starts in the directory this script was
# started from, so that relative paths among the arguments are the user's.
set -euo pipefail
# The window needs a display; without one, say so before the install and the build, not after.
# The console (--console), the usage (--help) and a platform chosen for Qt need none.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  needs_display=1
  for a in "$@"; do
    case "$a" in --console | --help | -h | -platform | -platform=* | --platform | --platform=*) needs_display=0 ;; esac
  done
  if [ "$needs_display" = 1 ]; then
    echo "run.sh: no display: set DISPLAY (or WAYLAND_DISPLAY) or use --console" >&2
    exit 1
  fi
fi
here="$PWD"
root="$(CDPATH= cd -- "$(dirname -- "$0")" && pwd)"
cd -- "$root"
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target navsim navsim_artwork
cd -- "$here"
exec "$root/build/release/bin/navsim" "$@"
