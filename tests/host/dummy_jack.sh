# Sourced by the host scripts: start_dummy_jack starts a JACK server with the dummy backend for
# the script's run (logging into $work), stop_dummy_jack ends it. The scripts share the server's
# name and so must not run at once (ctest's RESOURCE_LOCK "jack").

# One fixed server name: JACK keeps a small system-wide table of servers, and a server that died
# without signing off only gives its entry back to a server of the same name.
export JACK_DEFAULT_SERVER="tornelix-test"
export JACK_NO_AUDIO_RESERVATION=1

# Waits up to a deadline generous for a busy machine until the command succeeds; says what it
# waited for when the deadline passes.
deadline=${TORNELIX_TEST_DEADLINE:-120}
wait_for() {
  local what=$1; shift
  local end=$((SECONDS + deadline))
  until "$@"; do
    if [ "$SECONDS" -ge "$end" ]; then echo "no $what within ${deadline} s"; return 1; fi
    sleep 0.1
  done
}

start_dummy_jack() {
  # Entries of dead servers fill JACK's table ("Too many servers already active"). With no JACK
  # server running at all, the table is stale and is removed so that the next server starts afresh.
  if ! pgrep -x jackd >/dev/null 2>&1 && ! pgrep -x jackdbus >/dev/null 2>&1; then
    rm -f /dev/shm/jack-shm-registry /dev/shm/jack_sem.*_"$JACK_DEFAULT_SERVER"* 2>/dev/null
  fi

  # Another test (of this run, or of another checkout on the same machine) may hold the server's
  # name for a while; a server that cannot take it ends at once, and is started again.
  own_server_answers() {
    jackd --no-realtime -d dummy -r 48000 -p 256 >"$work/jack.log" 2>&1 &
    jack_pid=$!
    local end=$((SECONDS + deadline))
    while kill -0 "$jack_pid" 2>/dev/null; do
      jack_lsp >/dev/null 2>&1 && return 0
      [ "$SECONDS" -ge "$end" ] && return 1
      sleep 0.1
    done
    wait "$jack_pid" 2>/dev/null
    return 1
  }
  if ! wait_for "JACK server of its own named $JACK_DEFAULT_SERVER" own_server_answers; then
    echo "jackd did not start"; cat "$work/jack.log"; return 1
  fi
}

stop_dummy_jack() {
  if [ -n "${jack_pid:-}" ]; then kill "$jack_pid" 2>/dev/null; wait "$jack_pid" 2>/dev/null; fi
  rm -f /dev/shm/jack_sem.*_"$JACK_DEFAULT_SERVER"_* 2>/dev/null
}
