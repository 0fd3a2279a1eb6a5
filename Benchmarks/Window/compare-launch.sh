#!/usr/bin/env bash
# Launch to first editor text (and, with --colored, to highlighted text), Tarnwick side by side
# with gedit, gnome-text-editor and Bluefish, interleaved, on a private 1920x1080 display with
# openbox, GTK's Cairo renderer and the cursor not blinking. Prints min and median of N runs.
#   Benchmarks/Window/compare-launch.sh BUILD_DIR SITE_FOLDER [RUNS] [--colored]
set -euo pipefail
build="$1" site="$2" runs="${3:-5}" mode="${4:-}"
probe="$build/bin/tarnwick-window-probe"
scratch="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$scratch"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/window-session.sh"

colored=()
[ "$mode" = "--colored" ] && colored=(--colored)
# Every editor is watched through a text area of the same size (Tarnwick's preview is left out:
# it fills in later).
declare -A results
for ((run = 0; run < runs; ++run)); do
  for app in tarnwick gedit gnome-text-editor bluefish; do
    command -v "$app" >/dev/null 2>&1 || [ "$app" = tarnwick ] || continue
    if [ "$app" = tarnwick ]; then cmd=("$build/bin/tarnwick" "$site"); else cmd=("$app" "$site/index.html"); fi
    line="$("$probe" --region "${text_region[$app]}" --settle 5000 "${colored[@]}" -- dbus-run-session -- "${cmd[@]}" 2>/dev/null | tail -1)"
    ms="$(sed -n 's/.*reached-ms=\([0-9-]*\).*/\1/p' <<<"$line")"
    results[$app]+="$ms "
  done
done
declare -A medians
for app in tarnwick gedit gnome-text-editor bluefish; do
  [ -n "${results[$app]:-}" ] || continue
  sorted=($(tr ' ' '\n' <<<"${results[$app]}" | grep -v '^$' | sort -n))
  medians[$app]=${sorted[$(( ${#sorted[@]} / 2 ))]}
  echo "$app: min ${sorted[0]} ms, median ${medians[$app]} ms (${results[$app]})"
done
if [ -n "${medians[gedit]:-}" ] && [ "${medians[gedit]}" -gt 0 ]; then
  awk -v t="${medians[tarnwick]}" -v g="${medians[gedit]}" \
    'BEGIN { printf "tarnwick median / gedit median: %.2fx (aim: at most 1.1x)\n", t / g }'
fi
