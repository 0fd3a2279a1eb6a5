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
source "$(dirname "${BASH_SOURCE[0]}")/window-session.sh"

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
