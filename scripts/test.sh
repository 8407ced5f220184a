#!/usr/bin/env bash
# Runs the whole test suite of a build made by scripts/setup.sh. Arguments go to ctest, e.g.
# `scripts/test.sh -L unit` for the fast in-process tests only.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/jobs.sh
build_dir=${TORNELIX_BUILD_DIR:-build}
cmake --build "$build_dir" -j"$(tornelix_jobs)"
ctest --test-dir "$build_dir" --output-on-failure -j"$(( $(nproc) > 8 ? 8 : $(nproc) ))" --timeout 900 "$@"
