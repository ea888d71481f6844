#!/usr/bin/env bash
# Benchmark group `cleanup` (see bench/cleanup.py and bench/cli_group.sh).
exec "$(dirname "$0")/cli_group.sh" cleanup "$@"
