#!/usr/bin/env bash
# Benchmark group `safety`: what the checks before a delete cost, and how soon
# Ctrl-C ends a compare of two large files (bench/safety.py).
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
cd "$mollwick_root"
[ -f build/release/build.ninja ] || cmake --preset release >/dev/null
cmake --build --preset release --target mollwick-cli action_bench >/dev/null
build/release/bench/action_bench "${TMPDIR:-/tmp}/mollwick-action-bench"
exec python3 bench/safety.py --cli build/release/cli/mollwick-cli "$@"
