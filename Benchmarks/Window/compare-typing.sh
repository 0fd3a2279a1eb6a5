#!/usr/bin/env bash
# Key-to-screen latency of single key presses (one a second, so Tarnwick's autosave and preview
# reload run between them) on a copy of SITE_FOLDER/index.html, Tarnwick side by side with gedit,
# gnome-text-editor and Bluefish, on a private 1920x1080 display with openbox, GTK's Cairo
# renderer and the cursor not blinking.
#   Benchmarks/Window/compare-typing.sh BUILD_DIR SITE_FOLDER [PRESSES] [ROUNDS]
set -euo pipefail
build="$1" site="$2" presses="${3:-20}" rounds="${4:-1}"
probe="$build/bin/tarnwick-window-probe"
scratch="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home/.config/gtk-4.0" "$scratch/home/.config/gtk-3.0"
printf '[Settings]\ngtk-cursor-blink=false\n' >"$scratch/home/.config/gtk-4.0/settings.ini"
cp "$scratch/home/.config/gtk-4.0/settings.ini" "$scratch/home/.config/gtk-3.0/settings.ini"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_DATA_HOME="$scratch/home/.local/share"
export XDG_CACHE_HOME="$scratch/home/.cache" GDK_BACKEND=x11 LIBGL_ALWAYS_SOFTWARE=1 GSK_RENDERER=cairo NO_AT_BRIDGE=1
[ "$(id -u)" -eq 0 ] && export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
display=":$((70 + RANDOM % 20))"
Xvfb "$display" -screen 0 1920x1080x24 >/dev/null 2>&1 &
sleep 1
export DISPLAY="$display"
openbox >/dev/null 2>&1 &
sleep 1
# GTK 3 and 4 read the blink setting from settings.ini; libadwaita and GtkSourceView programs
# also follow GSettings.
dbus-run-session -- gsettings set org.gnome.desktop.interface cursor-blink false 2>/dev/null || true

# Where each editor's text sits on this display, and what is watched: Tarnwick's editor column
# (its preview reloads after each autosave), the whole screen for the others.
declare -A click=([tarnwick]="700,300" [gedit]="700,300" [gnome-text-editor]="700,350" [bluefish]="700,400")
declare -A region=([tarnwick]="560,220,580,660" [gedit]="0,0,1920,1080" [gnome-text-editor]="0,0,1920,1080" [bluefish]="0,0,1920,1080")
for ((round = 0; round < rounds; ++round)); do
  for app in tarnwick gedit gnome-text-editor bluefish; do
    command -v "$app" >/dev/null 2>&1 || [ "$app" = tarnwick ] || continue
    rm -rf "$scratch/site" && cp -r "$site" "$scratch/site"
    if [ "$app" = tarnwick ]; then cmd=("$build/bin/tarnwick" "$scratch/site"); else cmd=("$app" "$scratch/site/index.html"); fi
    line="$("$probe" --region "${region[$app]}" --key x --after 6000 --click "${click[$app]}" --presses "$presses" \
      --interval 1000 -- dbus-run-session -- "${cmd[@]}" 2>/dev/null | tail -1)"
    echo "$app: $line"
  done
done
