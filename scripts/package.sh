#!/usr/bin/env bash
# Builds the two programs (the app preset) and makes their Debian packages in
# build/package/: mollwick-cli (the command line, no Qt) and mollwick (the
# window). Then checks them with lintian, which must report no error.
# Usage: scripts/package.sh   (MOLLWICK_BUILD_JOBS=N limits the parallel build jobs)
# Install: apt-get install ./build/package/*.deb
set -euo pipefail
source "$(dirname "$0")/common.sh"

mollwick_ensure_packages build package
cd "$mollwick_root"
# Files and folders in the packages get their modes from the install rules,
# the rest from here.
umask 022
cmake --preset app
cmake --build --preset app ${MOLLWICK_BUILD_JOBS:+--parallel "$MOLLWICK_BUILD_JOBS"}
rm -rf build/package
cpack --preset deb

debs=(build/package/*.deb)
# Errors fail; warnings and notes are shown.
lintian --fail-on error --display-level '>=info' "${debs[@]}"
printf '%s\n' "${debs[@]}"
