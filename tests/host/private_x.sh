# Sourced by the host scripts: start_private_x starts an X server of the script's own (logging into
# $work) and points DISPLAY at it, stop_private_x ends it. Needs wait_for (dummy_jack.sh).

start_private_x() {
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  x_pid=$!
  display_written() { [ -s "$work/display" ]; }
  wait_for "display number from Xvfb" display_written || { echo "Xvfb did not start"; cat "$work/xvfb.log"; return 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
  # A desktop's window manager creates these atoms; JUCE 7 queries some of them without checking that
  # they exist, which this bare server answers with a fatal BadAtom. Setting a scratch root property
  # to each interns it, and -noreset keeps them (as tests/support/GuiHarness.cpp does).
  for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING WM_CHANGE_STATE WM_STATE \
              _NET_WM_WINDOW_TYPE _NET_WM_STATE _NET_WM_STATE_HIDDEN; do
    xprop -root -f TORNELIX_ATOM 32a -set TORNELIX_ATOM "$atom" || { echo "xprop could not intern $atom"; return 1; }
  done
  xprop -root -remove TORNELIX_ATOM
}

stop_private_x() {
  if [ -n "${x_pid:-}" ]; then kill "$x_pid" 2>/dev/null; wait "$x_pid" 2>/dev/null; fi
}
