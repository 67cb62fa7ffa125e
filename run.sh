#!/usr/bin/env bash
# Installs what is missing, builds optimised, and starts the simulator window.
# Any arguments are passed to the program (see README.md: --drive, --database, --profile). The
# install and the build run in the checkout; the program starts in the directory this script was
# started from, so that relative paths among the arguments are the user's.
set -euo pipefail
here="$PWD"
root="$(CDPATH= cd -- "$(dirname -- "$0")" && pwd)"
cd -- "$root"
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target navsim navsim_artwork
cd -- "$here"
exec "$root/build/release/bin/navsim" "$@"
