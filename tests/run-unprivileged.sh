#!/usr/bin/env bash
# Runs a test program as an ordinary user, so that what the system refuses
# such a user is exercised too. As root (as CI runs), privileges are dropped
# to nobody; the program is copied where that user may run it from. As an
# ordinary user already, the normal run has covered it: skipped (77).
set -euo pipefail
program=$1
shift
if [ "$(id -u)" -ne 0 ]; then
  echo "already an ordinary user: the normal run covers this" >&2
  exit 77
fi
if ! command -v setpriv >/dev/null; then
  echo "setpriv is missing" >&2
  exit 77
fi
place=$(mktemp -d /tmp/mollwick-unprivileged-XXXXXX)
trap 'rm -rf "$place"' EXIT
cp "$program" "$place/"
chmod 755 "$place" "$place/$(basename "$program")"
cd "$place"
setpriv --reuid=65534 --regid=65534 --clear-groups \
  env HOME="$place" TMPDIR=/tmp "$place/$(basename "$program")" "$@"
