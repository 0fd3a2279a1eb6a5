#!/usr/bin/env bash
# Memory of each editor's whole process tree (the program and every process it started, such as
# Tarnwick's WebKit web and network processes) while single keys are typed into a copy of
# SITE_FOLDER/index.html one a second (so Tarnwick's autosave and preview reload run between
# them), Tarnwick side by side with gedit, gnome-text-editor and Bluefish, on a private display
# with openbox and GTK's Cairo renderer. Prints RSS, PSS and anonymous memory summed over the tree, in
# MB, after the page loaded and after each key. The peers neither save nor preview while typing.
# Beside them, the floor: a bare web view showing the same page, and Tarnwick's tree as a multiple
# of it beside the aim. [WINDOW_DISPLAY=N picks the private display's number.]
#   [APPS="tarnwick floor ..."] Benchmarks/Window/compare-memory.sh BUILD_DIR SITE_FOLDER [KEYS]
set -euo pipefail
build="$1" site="$2" keys="${3:-25}"
scratch="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$scratch"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/window-session.sh"

# The process APP and everything below it: "RSS/PSS/Anon" in MB. PSS divides each library page
# among the processes mapping it, so on a shared machine it moves as other programs start and end;
# RSS and the anonymous memory (heaps, where a web process keeps replaced pages) do not.
tree_memory() {
  local -A children=()
  local pid parent
  while read -r pid parent; do children[$parent]+=" $pid"; done < <(
    for stat in /proc/[0-9]*/stat; do cat "$stat" 2>/dev/null; echo; done |
      awk 'NF { sub(/ \(.*\) /, " x "); print $1, $4 }')
  local queue=("$1") rss=0 pss=0 anon=0 r p a
  while ((${#queue[@]})); do
    pid="${queue[0]}" queue=("${queue[@]:1}")
    read -r r p a < <(awk '/^Rss:/ {r = $2} /^Pss:/ {p = $2} /^Anonymous:/ {a = $2} END {print r + 0, p + 0, a + 0}' \
      "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0 0 0)
    rss=$((rss + r)) pss=$((pss + p)) anon=$((anon + a))
    for child in ${children[$pid]:-}; do queue+=("$child"); done
  done
  echo "$((rss / 1024))/$((pss / 1024))/$((anon / 1024))"
}

# Whether a WebKit web process runs below APP (in the sandbox it is a grandchild or deeper).
runs_web_process() {
  local web up
  for web in $(pgrep -x WebKitWebProces); do
    up="$web"
    while [ "$up" -gt 1 ]; do
      up="$(awk '{ sub(/ \(.*\) /, " x "); print $4 }' "/proc/$up/stat" 2>/dev/null || echo 1)"
      [ "$up" = "$1" ] && return 0
    done
  done
  return 1
}

# The floor: a bare web view showing the same page from a custom scheme (comm names are cut to
# 15 characters).
declare -A comm=([tarnwick]="tarnwick" [floor]="tarnwick-bare-w" [gedit]="gedit" [gnome-text-editor]="gnome-text-edit"
  [bluefish]="bluefish")
declare -A last series
for app in ${APPS:-tarnwick floor gedit gnome-text-editor bluefish}; do
  command -v "$app" >/dev/null 2>&1 || [ "$app" = tarnwick ] || [ "$app" = floor ] || continue
  rm -rf "$scratch/site" && cp -r "$site" "$scratch/site"
  case "$app" in
    tarnwick) cmd=("$build/bin/tarnwick" "$scratch/site") ;;
    floor) cmd=("$build/bin/tarnwick-bare-webview" "$scratch/site") ;;
    *) cmd=("$app" "$scratch/site/index.html") ;;
  esac
  dbus-run-session -- "${cmd[@]}" >/dev/null 2>&1 &
  root=$!
  sleep 8
  pid="$(pgrep -P "$root" -x "${comm[$app]}" | head -1 || true)"
  [ -n "$pid" ] || { echo "$app: did not start"; kill "$root" 2>/dev/null || true; continue; }
  # On a busy machine the web process may start late: the page counts as loaded once it runs and
  # the tree's RSS holds still for a second (30 s at most).
  loaded="$(tree_memory "$pid")"
  if [ "$app" = tarnwick ] || [ "$app" = floor ]; then
    for ((wait = 0; wait < 30; ++wait)); do
      sleep 1
      previous="$loaded" loaded="$(tree_memory "$pid")"
      runs_web_process "$pid" || continue
      ((${loaded%%/*} - ${previous%%/*} < 2 && ${previous%%/*} - ${loaded%%/*} < 2)) && break
    done
  fi
  last[$app]="$loaded"
  if [ "$app" = floor ]; then
    echo "floor (bare web view, same page, custom scheme): RSS/PSS/Anon MB after load $loaded"
    kill "$pid" "$root" 2>/dev/null || true
    wait "$root" 2>/dev/null || true
    sleep 1
    continue
  fi
  read -r x y <<<"${text_click[$app]/,/ }"
  xdotool mousemove "$x" "$y" click 1
  sleep 1
  for ((key = 0; key < keys; ++key)); do
    xdotool key x
    sleep 1.2
    last[$app]="$(tree_memory "$pid")"
    series[$app]+=" ${last[$app]}"
  done
  [ "$app" = tarnwick ] && last[tarnwick-loaded]="$loaded"
  echo "$app: RSS/PSS/Anon MB after load $loaded; after each key:${series[$app]}"
  kill "$pid" 2>/dev/null || true
  kill "$root" 2>/dev/null || true
  wait "$root" 2>/dev/null || true
  sleep 1
done
# Tarnwick's tree beside the floor and the aim (1.2x the floor): after load,
# after the last key, and the highest and median over the keys (the web process frees a replaced
# page only when its collector runs, so the figure rises and falls between keys). In RSS, PSS and
# anonymous memory: the aim is set in PSS, the other two do not depend on the rest of the machine.
beside_floor() { # NAME FIELD
  local floor loaded values sorted count
  floor="$(cut -d/ -f"$2" <<<"${last[floor]}")" loaded="$(cut -d/ -f"$2" <<<"${last[tarnwick-loaded]}")"
  values="$(tr ' ' '\n' <<<"${series[tarnwick]}" | awk 'NF' | cut -d/ -f"$2")"
  sorted="$(sort -n <<<"$values")" count="$(wc -l <<<"$values")"
  awk -v name="$1" -v floor="$floor" -v loaded="$loaded" -v keys="$keys" -v final="$(tail -1 <<<"$values")" \
    -v highest="$(tail -1 <<<"$sorted")" -v median="$(sed -n "$(((count + 1) / 2))p" <<<"$sorted")" '
    function ratio(x) { return sprintf("%d MB (%.2fx)", x, x / floor) }
    BEGIN {
      printf "tarnwick %s beside the floor (%d MB; aim 1.2x = %d MB): after load %s; after %d keys: last %s, highest %s, median %s\n",
        name, floor, 1.2 * floor, ratio(loaded), keys, ratio(final), ratio(highest), ratio(median)
    }'
}
if [ -n "${last[floor]:-}" ] && [ -n "${series[tarnwick]:-}" ]; then
  beside_floor RSS 1
  beside_floor PSS 2
  beside_floor "anonymous memory" 3
fi
