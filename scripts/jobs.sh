# Sourced by the build scripts: the number of parallel compile jobs. One per core, but no more
# than the free memory holds at the given megabytes a job (1536 unless told: compiling JUCE peaks
# at about 1.3 GB, with a sanitizer up to about 4 GB), and at least one. TORNELIX_JOBS overrides it.
tornelix_jobs() {
  if [ -n "${TORNELIX_JOBS:-}" ]; then echo "$TORNELIX_JOBS"; return; fi
  local cores free_kb by_memory
  cores=$(nproc)
  free_kb=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)
  by_memory=$(( ${free_kb:-0} / (${1:-1536} * 1024) ))
  local jobs=$(( cores < by_memory ? cores : by_memory ))
  echo $(( jobs < 1 ? 1 : jobs ))
}
