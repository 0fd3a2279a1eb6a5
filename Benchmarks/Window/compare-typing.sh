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

# Every editor is watched through a text area of the same size around the caret (Tarnwick's
# preview, which reloads after each autosave, is outside it): a larger area would already differ
# in its first capture for reasons other than the key.
for ((round = 0; round < rounds; ++round)); do
  for app in tarnwick gedit gnome-text-editor bluefish; do
    command -v "$app" >/dev/null 2>&1 || [ "$app" = tarnwick ] || continue
    rm -rf "$scratch/site" && cp -r "$site" "$scratch/site"
    if [ "$app" = tarnwick ]; then cmd=("$build/bin/tarnwick" "$scratch/site"); else cmd=("$app" "$scratch/site/index.html"); fi
    line="$("$probe" --region "${text_region[$app]}" --key x --after 6000 --click "${text_click[$app]}" --presses "$presses" \
      --interval 1000 -- dbus-run-session -- "${cmd[@]}" 2>/dev/null | tail -1)"
    echo "$app: $line"
  done
done
