#!/usr/bin/env bash
# Installs what is missing, builds optimised, and starts the simulator window.
# Any arguments are passed to the program (see README.md: --drive, --database, --profile).
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target navsim navsim_artwork
exec build/release/bin/navsim "$@"
