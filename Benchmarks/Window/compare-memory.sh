#!/usr/bin/env bash
# Memory of each editor's whole process tree (the program and every process it started, such as
# Tarnwick's WebKit web and network processes) while single keys are typed into a copy of
# SITE_FOLDER/index.html one a second (so Tarnwick's autosave and preview reload run between
# them), Tarnwick side by side with gedit, gnome-text-editor and Bluefish, on a private display
# with openbox and GTK's Cairo renderer. Prints RSS and PSS summed over the tree, in MB, after the
# page loaded and after each key. The peers neither save nor preview while typing.
#   Benchmarks/Window/compare-memory.sh BUILD_DIR SITE_FOLDER [KEYS]
set -euo pipefail
build="$1" site="$2" keys="${3:-25}"
scratch="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$scratch"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/window-session.sh"

# The process APP and everything below it: "RSS/PSS" in MB.
tree_memory() {
  local -A children=()
  local pid parent
  while read -r pid parent; do children[$parent]+=" $pid"; done < <(
    for stat in /proc/[0-9]*/stat; do cat "$stat" 2>/dev/null; echo; done |
      awk 'NF { sub(/ \(.*\) /, " x "); print $1, $4 }')
  local queue=("$1") rss=0 pss=0 r p
  while ((${#queue[@]})); do
    pid="${queue[0]}" queue=("${queue[@]:1}")
    read -r r p < <(awk '/^Rss:/ {r = $2} /^Pss:/ {p = $2} END {print r + 0, p + 0}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0 0)
    rss=$((rss + r)) pss=$((pss + p))
    for child in ${children[$pid]:-}; do queue+=("$child"); done
  done
  echo "$((rss / 1024))/$((pss / 1024))"
}

declare -A click=([tarnwick]="700,300" [gedit]="700,300" [gnome-text-editor]="700,350" [bluefish]="700,400")
declare -A comm=([tarnwick]="tarnwick" [gedit]="gedit" [gnome-text-editor]="gnome-text-edit" [bluefish]="bluefish")
for app in tarnwick gedit gnome-text-editor bluefish; do
  command -v "$app" >/dev/null 2>&1 || [ "$app" = tarnwick ] || continue
  rm -rf "$scratch/site" && cp -r "$site" "$scratch/site"
  if [ "$app" = tarnwick ]; then cmd=("$build/bin/tarnwick" "$scratch/site"); else cmd=("$app" "$scratch/site/index.html"); fi
  dbus-run-session -- "${cmd[@]}" >/dev/null 2>&1 &
  root=$!
  sleep 8
  pid="$(pgrep -P "$root" -x "${comm[$app]}" | head -1 || true)"
  [ -n "$pid" ] || { echo "$app: did not start"; kill "$root" 2>/dev/null || true; continue; }
  loaded="$(tree_memory "$pid")"
  read -r x y <<<"${click[$app]/,/ }"
  xdotool mousemove "$x" "$y" click 1
  sleep 1
  series=""
  for ((key = 0; key < keys; ++key)); do
    xdotool key x
    sleep 1.2
    series+=" $(tree_memory "$pid")"
  done
  echo "$app: RSS/PSS MB after load $loaded; after each key:$series"
  kill "$pid" 2>/dev/null || true
  kill "$root" 2>/dev/null || true
  wait "$root" 2>/dev/null || true
  sleep 1
done
