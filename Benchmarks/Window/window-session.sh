# Sourced by the comparison scripts: a private home (cursor blink off for GTK 3 and 4, and in
# GSettings for the programs that follow it) and a private 1920x1080 Xvfb display with openbox,
# GTK's Cairo renderer (display number WINDOW_DISPLAY when set, else a random one from 70 to 89).
# Expects `scratch` to name an empty folder removed by the caller.
mkdir -p "$scratch/home/.config/gtk-4.0" "$scratch/home/.config/gtk-3.0"
printf '[Settings]\ngtk-cursor-blink=false\n' >"$scratch/home/.config/gtk-4.0/settings.ini"
cp "$scratch/home/.config/gtk-4.0/settings.ini" "$scratch/home/.config/gtk-3.0/settings.ini"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_DATA_HOME="$scratch/home/.local/share"
export XDG_CACHE_HOME="$scratch/home/.cache" GDK_BACKEND=x11 LIBGL_ALWAYS_SOFTWARE=1 GSK_RENDERER=cairo NO_AT_BRIDGE=1
if [ "$(id -u)" -eq 0 ]; then export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1; fi
display=":${WINDOW_DISPLAY:-$((70 + RANDOM % 20))}"
Xvfb "$display" -screen 0 1920x1080x24 >/dev/null 2>&1 &
sleep 1
export DISPLAY="$display"
openbox >/dev/null 2>&1 &
sleep 1
dbus-run-session -- gsettings set org.gnome.desktop.interface cursor-blink false 2>/dev/null || true

# Where each editor's text sits on this display (openbox centres each window), as a text area of
# the same size for every editor, and a point on its fifth line or so that puts the caret there.
declare -A text_region=([tarnwick]="560,220,580,440" [gedit]="563,215,580,440" [gnome-text-editor]="626,345,580,440"
  [bluefish]="668,326,580,440")
declare -A text_click=([tarnwick]="700,300" [gedit]="700,300" [gnome-text-editor]="700,350" [bluefish]="700,400")
