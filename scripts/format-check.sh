#!/usr/bin/env bash
# Checks the lines this branch changes against .clang-format (the sources are laid out by hand, so
# older lines are left as they are), since the branch left `main` (or the first argument). Prints the changes
# clang-format would make and fails when there are any; `git clang-format-14 <base>` makes them.
set -euo pipefail
cd "$(dirname "$0")/.."
base=$(git merge-base HEAD "${1:-main}")
tool=$(command -v git-clang-format-14 || command -v git-clang-format || true)
[ -n "$tool" ] || { echo "git-clang-format is not installed (Debian: clang-format-14)"; exit 2; }
binary=$(command -v clang-format-14 || command -v clang-format)
out=$("$tool" --binary "$binary" --diff "$base" -- '*.cpp' '*.h' 2>&1 || true)
case "$out" in
  ""|"no modified files to format"|"clang-format did not modify any files") echo "format: the changed lines follow .clang-format"; exit 0 ;;
esac
echo "$out"
exit 1
