#!/usr/bin/env bash
# Installs the Debian packages Mollwick needs for the named purposes (build,
# run, test, bench, screenshots, package: the groups of
# scripts/debian-packages.txt), or for all of them when none is named.
# Safe to run again.
# Usage: scripts/setup.sh [PURPOSE...]
set -euo pipefail
source "$(dirname "$0")/common.sh"
mapfile -t packages < <(mollwick_packages "$@")
if [ "${#packages[@]}" -eq 0 ]; then
  echo "setup.sh: no packages for: $*" >&2
  exit 1
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${packages[@]}"
