#!/usr/bin/env bash
# Runs the built Standalone with JACK chosen in its settings file, under a dummy JACK server and a
# private X server that this script starts and stops. Passes when the Standalone opens the JACK
# device: its client shows up in the server with audio ports.
set -u
standalone=$1

work=$(mktemp -d)
export HOME="$work/home"
mkdir -p "$HOME/.config"
. "$(dirname "$0")/dummy_jack.sh"

cleanup() {
  if [ -n "${app_pid:-}" ]; then kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; fi
  if [ -n "${x_pid:-}" ]; then kill "$x_pid" 2>/dev/null; wait "$x_pid" 2>/dev/null; fi
  stop_dummy_jack
  rm -rf "$work"
}
trap cleanup EXIT

start_dummy_jack || exit 1

# The audio setup the Standalone reads at start: JACK's "system" client for input and output.
cat >"$HOME/.config/Tornelix.settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000.0" audioDeviceBufferSize="256"/>
  </VALUE>
</PROPERTIES>
XML

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
x_pid=$!
display_written() { [ -s "$work/display" ]; }
wait_for "display number from Xvfb" display_written || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
# A desktop's window manager creates these atoms; JUCE 7 queries some of them without checking that
# they exist, which this bare server answers with a fatal BadAtom. Setting a scratch root property
# to each interns it, and -noreset keeps them (as tests/support/GuiHarness.cpp does).
for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING WM_CHANGE_STATE WM_STATE \
            _NET_WM_WINDOW_TYPE _NET_WM_STATE _NET_WM_STATE_HIDDEN; do
  xprop -root -f TORNELIX_ATOM 32a -set TORNELIX_ATOM "$atom" || { echo "xprop could not intern $atom"; exit 1; }
done
xprop -root -remove TORNELIX_ATOM

"$standalone" >"$work/standalone.log" 2>&1 &
app_pid=$!

ports_or_gone() { jack_lsp 2>/dev/null | grep -q '^Tornelix:' || ! kill -0 "$app_pid" 2>/dev/null; }
wait_for "Standalone ports (Tornelix:*) in JACK" ports_or_gone
ports=$(jack_lsp 2>/dev/null | grep '^Tornelix:' || true)

echo "Standalone ports:"; echo "$ports"
if [ -z "$ports" ]; then
  echo "the Standalone did not open the JACK device"; cat "$work/standalone.log"; exit 1
fi
echo "the Standalone runs on JACK"
exit 0
