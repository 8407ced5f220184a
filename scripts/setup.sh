#!/usr/bin/env bash
# Installs what the build and the tests need (only packages that are missing), builds every
# format of the plug-in and the tests, and installs the plug-ins into ~/.vst3 and ~/.lv2.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${TORNELIX_BUILD_DIR:-build}
. scripts/jobs.sh

mapfile -t wanted < <(grep -v -E '^\s*(#|$)' scripts/packages.txt)
missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release
jobs=$(tornelix_jobs)
echo "Building with $jobs jobs (TORNELIX_JOBS overrides)"
cmake --build "$build_dir" -j"$jobs"

artefacts="$build_dir/Tornelix_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Tornelix.vst3" "$HOME/.lv2/Tornelix.lv2"
cp -r "$artefacts/VST3/Tornelix.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/Tornelix.lv2" "$HOME/.lv2/"
echo "Installed Tornelix.vst3 into $HOME/.vst3 and Tornelix.lv2 into $HOME/.lv2"
echo "Standalone: $artefacts/Standalone/Tornelix"
