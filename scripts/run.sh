#!/usr/bin/env bash
# Builds the window (the app preset) when something changed and starts it.
# Usage: scripts/run.sh [FOLDER...]   (MOLLWICK_BUILD_JOBS=N limits the parallel
# build jobs; the folders go into the source list)
set -euo pipefail
source "$(dirname "$0")/common.sh"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "mollwick: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are unset); run it from a desktop session." >&2
  exit 1
fi

mollwick_ensure_packages build run
# Built from the tree's root; started from here, where relative folders are.
(
  cd "$mollwick_root"
  if [ ! -f build/app/build.ninja ]; then
    cmake --preset app
  fi
  cmake --build --preset app --target mollwick ${MOLLWICK_BUILD_JOBS:+--parallel "$MOLLWICK_BUILD_JOBS"}
)
exec "$mollwick_root/build/app/ui/mollwick" "$@"
