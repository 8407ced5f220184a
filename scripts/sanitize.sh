#!/usr/bin/env bash
# Builds the plug-in and its tests with a sanitizer in a build folder of its own and runs the tests
# there: `scripts/sanitize.sh address` (AddressSanitizer with UndefinedBehaviorSanitizer, in
# build-asan) or `scripts/sanitize.sh thread` (ThreadSanitizer, in build-tsan). Further arguments go
# to ctest, e.g. `-L unit`. TORNELIX_SANITIZE_TARGETS names the test programs to build (all three
# unless told; `TornelixTests` alone is enough for the unit and network labels, and builds neither
# the bundles nor the test host). Reports from JUCE itself are suppressed in tests/sanitizers/.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/jobs.sh
case "${1:-}" in
  address) option=TORNELIX_ASAN; build_dir=${TORNELIX_BUILD_DIR:-build-asan} ;;
  thread) option=TORNELIX_TSAN; build_dir=${TORNELIX_BUILD_DIR:-build-tsan} ;;
  *) echo "usage: $0 address|thread [ctest arguments]" >&2; exit 2 ;;
esac
shift
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -D"$option"=ON
read -r -a targets <<< "${TORNELIX_SANITIZE_TARGETS:-TornelixTests TornelixWindowTests TornelixHostTests}"
cmake --build "$build_dir" -j"$(tornelix_jobs 4096)" --target "${targets[@]}"
ctest --test-dir "$build_dir" --output-on-failure -j"$(( $(nproc) > 8 ? 8 : $(nproc) ))" --timeout 1800 "$@"
