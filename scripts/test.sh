#!/usr/bin/env bash
# Runs the whole test suite of a build made by scripts/setup.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${TORNELIX_BUILD_DIR:-build}
cmake --build "$build_dir" -j"$(nproc)"
ctest --test-dir "$build_dir" --output-on-failure -j"$(( $(nproc) > 8 ? 8 : $(nproc) ))" --timeout 900
