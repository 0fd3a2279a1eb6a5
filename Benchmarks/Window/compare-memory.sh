#!/usr/bin/env bash
# Memory of each editor's whole process tree (the program and every process it started, such as
# Tarnwick's WebKit web and network processes) while single keys are typed into a copy of
# SITE_FOLDER/index.html one a second (so Tarnwick's autosave and preview reload run between
# them), Tarnwick side by side with gedit, gnome-text-editor and Bluefish, on a private display
# with openbox and GTK's Cairo renderer. Prints RSS, PSS and anonymous memory summed over the tree, in
# MB, after the page loaded and after each key. The peers neither save nor preview while typing.
# Beside them, the floor: a bare web view showing the same page, running beside Tarnwick, and
# Tarnwick's tree as a multiple of it beside the aim. [WINDOW_DISPLAY=N picks the display number.]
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

# Starts APP on a copy of the site: sets `pid`, `root` and `loaded` (the tree once the page is in).
start_app() {
  local copy="$scratch/site-$1" previous
  rm -rf "$copy" && cp -r "$site" "$copy"
  case "$1" in
    tarnwick) cmd=("$build/bin/tarnwick" "$copy") ;;
    floor) cmd=("$build/bin/tarnwick-bare-webview" "$copy") ;;
    *) cmd=("$1" "$copy/index.html") ;;
  esac
  dbus-run-session -- "${cmd[@]}" >/dev/null 2>&1 &
  root=$!
  sleep 8
  pid="$(pgrep -P "$root" -x "${comm[$1]}" | head -1 || true)"
  [ -n "$pid" ] || { echo "$1: did not start"; kill "$root" 2>/dev/null || true; return 1; }
  # On a busy machine the web process may start late: the page counts as loaded once it runs and
  # the tree's RSS holds still for a second (30 s at most).
  loaded="$(tree_memory "$pid")"
  if [ "$1" = tarnwick ] || [ "$1" = floor ]; then
    for ((wait = 0; wait < 30; ++wait)); do
      sleep 1
      previous="$loaded" loaded="$(tree_memory "$pid")"
      runs_web_process "$pid" || continue
      ((${loaded%%/*} - ${previous%%/*} < 2 && ${previous%%/*} - ${loaded%%/*} < 2)) && break
    done
  fi
}

stop_app() { # PID ROOT
  kill "$1" "$2" 2>/dev/null || true
  wait "$2" 2>/dev/null || true
  sleep 1
}

apps=" ${APPS:-tarnwick floor gedit gnome-text-editor bluefish} "
# The floor runs for the whole of Tarnwick's run, under its window, and both trees are read at the
# same moments: PSS divides each library page among every process that maps it at that moment.
floor_pid="" floor_root="" floor_loaded="" tarnwick_loaded="" tarnwick_series="" floor_series=""
if [[ "$apps" == *" floor "* ]] && start_app floor; then
  floor_pid="$pid" floor_root="$root"
  # Out of the way (openbox keeps a corner of it on screen), so the next window is centred.
  window="$(xdotool search --onlyvisible --pid "$floor_pid" | head -1 || true)"
  [ -z "$window" ] || xdotool windowmove "$window" 1920 1080
  echo "floor (bare web view, same page, custom scheme): RSS/PSS/Anon MB after load $loaded"
fi
for app in $apps; do
  [ "$app" != floor ] || continue
  command -v "$app" >/dev/null 2>&1 || [ "$app" = tarnwick ] || continue
  start_app "$app" || continue
  beside=""
  if [ "$app" = tarnwick ] && [ -n "$floor_pid" ]; then
    floor_loaded="$(tree_memory "$floor_pid")" beside=" (floor $floor_loaded)"
  fi
  read -r x y <<<"${text_click[$app]/,/ }"
  xdotool mousemove "$x" "$y" click 1
  sleep 1
  size="$(stat -c %s "$scratch/site-$app/index.html")"
  series=""
  for ((key = 0; key < keys; ++key)); do
    xdotool key x
    sleep 1.2
    series+=" $(tree_memory "$pid")"
    [ -z "$beside" ] || floor_series+=" $(tree_memory "$floor_pid")"
  done
  echo "$app: RSS/PSS/Anon MB after load $loaded$beside; after each key:$series"
  [ "$app" != tarnwick ] || [ "$(stat -c %s "$scratch/site-$app/index.html")" -gt "$size" ] ||
    echo "tarnwick: the keys did not reach the page (nothing was saved)"
  [ -z "$beside" ] || echo "floor beside it: after each key:$floor_series"
  [ "$app" != tarnwick ] || tarnwick_loaded="$loaded" tarnwick_series="$series"
  stop_app "$pid" "$root"
  if [ "$app" = tarnwick ] && [ -n "$floor_pid" ]; then
    stop_app "$floor_pid" "$floor_root"
    floor_pid=""
  fi
done
[ -z "$floor_pid" ] || stop_app "$floor_pid" "$floor_root"

# Tarnwick's tree as a multiple of the floor read at the same moment, beside the aim (1.2x): after
# load, after the last key, and the highest and median over the keys (the web process frees a
# replaced page only when its collector runs, so the figure rises and falls between keys). In RSS,
# PSS and anonymous memory: the aim is set in PSS; RSS and anonymous memory do not depend on what
# else runs on the machine.
beside_floor() { # NAME FIELD
  paste -d' ' <(tr ' ' '\n' <<<"$tarnwick_loaded $tarnwick_series" | awk 'NF' | cut -d/ -f"$2") \
    <(tr ' ' '\n' <<<"$floor_loaded $floor_series" | awk 'NF' | cut -d/ -f"$2") |
    awk -v name="$1" -v keys="$keys" '
      { t[NR] = $1; f[NR] = $2; r[NR] = $1 / $2 }
      function show(i) { return sprintf("%d MB (%.2fx)", t[i], r[i]) }
      END {
        # The highest and the median ratio over the keys (readings 2 to NR).
        highest = 2; for (i = 3; i <= NR; ++i) if (r[i] > r[highest]) highest = i
        n = 0; for (i = 2; i <= NR; ++i) sorted[++n] = r[i]
        for (i = 2; i <= n; ++i) for (j = i; j > 1 && sorted[j - 1] > sorted[j]; --j) { x = sorted[j]; sorted[j] = sorted[j - 1]; sorted[j - 1] = x }
        printf "tarnwick %s beside the floor at the same moment (aim: 1.2x): after load %s, floor %d MB; after %d keys: last %s, highest %s, median %.2fx\n",
          name, show(1), f[1], keys, show(NR), show(highest), sorted[int((n + 1) / 2)]
      }'
}
if [ -n "$floor_loaded" ] && [ -n "$tarnwick_series" ]; then
  beside_floor RSS 1
  beside_floor PSS 2
  beside_floor "anonymous memory" 3
fi
