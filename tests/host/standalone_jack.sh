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
. "$(dirname "$0")/private_x.sh"

cleanup() {
  if [ -n "${app_pid:-}" ]; then kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; fi
  stop_private_x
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

start_private_x || exit 1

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
