# Sourced by the measurement scripts: start_display starts a private X server for the script's run
# (its files in $work) and exports DISPLAY; $server is its process and $kind says which it is.
#
# JUCE paces its windows by the display's refresh rate, which it reads through RandR. Xvfb reports
# none, and JUCE then falls back to 100 Hz, so the figures are taken on Xorg's dummy driver with a
# 60 Hz mode, as on a user's display; Xvfb is used (and said so) where that driver is missing.
start_display() {
    # A display number no other X server holds.
    local n=60
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    local display=:$n
    if command -v Xorg >/dev/null && [ -f /usr/lib/xorg/modules/drivers/dummy_drv.so ]; then
        cat > "$work/xorg.conf" <<'CONF'
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 256000
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0 - 1000.0
    VertRefresh 5.0 - 200.0
    Modeline "1920x1080_60" 173.00 1920 2048 2248 2576 1080 1083 1088 1120 -hsync +vsync
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Modes "1920x1080_60"
    EndSubSection
EndSection
CONF
        Xorg "$display" -noreset -nolisten tcp -config "$work/xorg.conf" -configdir "$work/none" \
            -logfile "$work/xorg.log" >/dev/null 2>&1 &
        server=$!
        kind="Xorg dummy driver, 60 Hz"
    else
        Xvfb "$display" -screen 0 1920x1080x24 >/dev/null 2>&1 &
        server=$!
        kind="Xvfb (no refresh rate: JUCE paces at 100 Hz)"
    fi
    export DISPLAY=$display
    for _ in $(seq 200); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    xdpyinfo >/dev/null 2>&1 || { echo "the X server did not start" >&2; return 1; }
    # JUCE reads the displays through RandR only where a window manager has published a work area.
    xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, 1920, 1080"
    # A desktop's window manager creates these atoms; JUCE 7 queries some of them without checking
    # that they exist, which a bare server answers with a fatal BadAtom. Setting a scratch root
    # property to each interns it, and -noreset keeps them.
    local atom
    for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING WM_CHANGE_STATE WM_STATE \
                _NET_WM_WINDOW_TYPE _NET_WM_STATE _NET_WM_STATE_HIDDEN; do
        xprop -root -f TORNELIX_ATOM 32a -set TORNELIX_ATOM "$atom"
    done
    xprop -root -remove TORNELIX_ATOM
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
