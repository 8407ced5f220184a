#!/usr/bin/env bash
# Runs the built Standalone with one settings file (~/.config/Tornelix.settings) after another, each
# in a fresh HOME, under a dummy JACK server and a private X server that this script starts and
# stops. A hostile file (one that crashes or hangs JUCE's XML parser) must not keep the Standalone
# from showing its window, and is kept beside under another name; a file in JUCE's format is read:
# the window opens where the file says.
set -u
standalone=$1

work=$(mktemp -d)
. "$(dirname "$0")/dummy_jack.sh"
. "$(dirname "$0")/private_x.sh"

stop_app() {
  if [ -n "${app_pid:-}" ]; then kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; fi
  app_pid=
}
cleanup() {
  stop_app
  stop_private_x
  stop_dummy_jack
  rm -rf "$work"
}
trap cleanup EXIT

start_dummy_jack || exit 1
start_private_x || exit 1

repeat() { local i; for ((i = 0; i < $2; i++)); do printf '%s' "$1"; done; }
header='<?xml version="1.0" encoding="UTF-8"?>'
# JUCE's format as its PropertiesFile writes it: a value that is XML as an element, others as text.
position='<VALUE name="windowX" val="37"/><VALUE name="windowY" val="41"/>'
setup='<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>'

# Each row: a name, the function that writes the file ($1), and what is expected: "read" (the window
# at 37,41, the file left in place) or "refused" (the window shows, the file kept under another name).
juces_format() { printf '%s\n\n<PROPERTIES>\n  %s\n  <VALUE name="audioSetup">\n    %s\n  </VALUE>\n</PROPERTIES>\n' "$header" "$position" "$setup" >"$1"; }
setup_as_text() { printf '%s<PROPERTIES>%s<VALUE name="audioSetup" val="%s"/></PROPERTIES>' "$header" "$position" "$(printf '%s' "$setup" | sed 's/</\&lt;/g; s/>/\&gt;/g; s/"/\&quot;/g')" >"$1"; }
deep_nesting() { { printf '<PROPERTIES>'; repeat '<a>' 50000; repeat '</a>' 50000; printf '</PROPERTIES>'; } >"$1"; }
instruction_before_text() { printf '<PROPERTIES><?x?>t</PROPERTIES>' >"$1"; }
deep_nesting_in_a_value() { { printf '<PROPERTIES><VALUE name="audioSetup" val="'; repeat '&lt;a&gt;' 50000; repeat '&lt;/a&gt;' 50000; printf '"/></PROPERTIES>'; } >"$1"; }
instruction_in_a_value() { printf '<PROPERTIES>%s<VALUE name="audioSetup" val=" &lt;a&gt;&lt;?x?&gt;t&lt;/a&gt;"/></PROPERTIES>' "$position" >"$1"; }
named_pipe() { mkfifo "$1"; }
rows="juces_format:read setup_as_text:read deep_nesting:refused instruction_before_text:refused
      deep_nesting_in_a_value:refused instruction_in_a_value:refused named_pipe:refused"

failed=0
for row in $rows; do
  name=${row%%:*} expected=${row##*:}
  export HOME="$work/$name"
  settings="$HOME/.config/Tornelix.settings"
  mkdir -p "$HOME/.config"
  "$name" "$settings"
  [ -f "$settings" ] && cp "$settings" "$work/$name.written"

  "$standalone" >"$work/$name.log" 2>&1 &
  app_pid=$!
  window=
  window_or_gone() {
    window=$(xdotool search --onlyvisible --name '^Tornelix$' 2>/dev/null | head -n1)
    [ -n "$window" ] || ! kill -0 "$app_pid" 2>/dev/null
  }
  wait_for "Standalone window ($name)" window_or_gone

  problem=
  if [ -z "$window" ]; then
    problem="no window"
  elif [ "$expected" = read ]; then
    xdotool getwindowgeometry "$window" | grep -q 'Position: 37,41 ' || problem="the window is not where the file says: $(xdotool getwindowgeometry "$window" | tr '\n' ' ')"
    [ -e "$settings.refused" ] && problem="$problem; the file was set aside"
  elif [ "$name" = named_pipe ]; then
    [ -p "$settings.refused" ] || problem="the pipe was not kept as Tornelix.settings.refused"
  else
    cmp -s "$work/$name.written" "$settings.refused" || problem="the file was not kept as Tornelix.settings.refused"
  fi
  stop_app

  if [ -n "$problem" ]; then
    echo "FAIL $name: $problem"; tail -n 20 "$work/$name.log"; failed=1
  else
    echo "ok   $name"
  fi
done
exit $failed
