#!/usr/bin/env bash
# Fails when clang-format would change any C++ source of the project.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
