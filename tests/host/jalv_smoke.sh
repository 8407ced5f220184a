#!/usr/bin/env bash
# Loads the built LV2 bundle in jalv, a real LV2 host, under a dummy JACK server that this script
# starts and stops. Passes when jalv instantiates the plug-in and runs it for a moment.
set -u
bundle_dir=$1
uri=$2

work=$(mktemp -d)
export HOME="$work/home"
mkdir -p "$HOME/.lv2"
cp -r "$bundle_dir" "$HOME/.lv2/"
export LV2_PATH="$HOME/.lv2"
. "$(dirname "$0")/dummy_jack.sh"

cleanup() {
  exec 3>&- 2>/dev/null
  if [ -n "${jalv_pid:-}" ]; then kill "$jalv_pid" 2>/dev/null; wait "$jalv_pid" 2>/dev/null; fi
  stop_dummy_jack
  rm -rf "$work"
}
trap cleanup EXIT

start_dummy_jack || exit 1

jalv_bin=$(command -v jalv || command -v jalv.gtk3 || true)
[ -n "$jalv_bin" ] || { echo "jalv not installed"; exit 1; }

# jalv reads commands on stdin, which stays open (this script holds the pipe's other end) for as
# long as the plug-in runs.
mkfifo "$work/commands"
"$jalv_bin" -n tornelix "$uri" <"$work/commands" >"$work/jalv.log" 2>&1 &
jalv_pid=$!
exec 3>"$work/commands"

ports_or_gone() { jack_lsp 2>/dev/null | grep -q '^tornelix:' || ! kill -0 "$jalv_pid" 2>/dev/null; }
ok=0
wait_for "plug-in ports (tornelix:*) in JACK" ports_or_gone && jack_lsp 2>/dev/null | grep -q '^tornelix:' && ok=1
ports=$(jack_lsp 2>/dev/null | grep '^tornelix:' || true)
sleep 1 # it keeps running for a moment
alive=0; kill -0 "$jalv_pid" 2>/dev/null && alive=1

echo "jalv ports:"; echo "$ports"
if [ $ok -ne 1 ] || [ $alive -ne 1 ]; then
  echo "jalv failed to run the plug-in"; cat "$work/jalv.log"; exit 1
fi
for port in audio_in_1 audio_in_2 audio_out_1 audio_out_2; do
  echo "$ports" | grep -q "tornelix:$port" || { echo "missing port $port"; exit 1; }
done
echo "jalv ran the plug-in"
exit 0
