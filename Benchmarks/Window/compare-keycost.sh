#!/usr/bin/env bash
# What one keystroke costs on a 1 MB page, Tarnwick beside gedit, gnome-text-editor and Bluefish
# in the same run: the CPU per key of every process the editor runs (Tarnwick: its window thread,
# its other threads by name, the workers that ended meanwhile, the git children it reaped, and
# the web process), typing one key a second (so each key is autosaved and the preview reloads)
# and in a burst (40 keys 40 ms apart, read 3 s after the last); then key-to-screen, one key a
# second, with BUSY busy loops (default 2) on the CORES cores (default 4) everything runs on
# (BUSY=0 leaves that phase out: the CPU phases only; CPU=0 leaves the CPU phases out). PEERS names
# the peers (default all three).
# With BEFORE=BUILD_DIR, that build runs too, interleaved, as "before". Each app's lines are
# prefixed with its name; the load average is printed beside each round.
#   [BEFORE=DIR] [CPU=1] [BUSY=2] [CORES=4] [PEERS=...] [AFTER=ms before the first key, 6000] Benchmarks/Window/compare-keycost.sh BUILD_DIR [SITE_FOLDER] [PRESSES] [ROUNDS]
set -euo pipefail
build="$1" site="${2:-}" presses="${3:-20}" rounds="${4:-1}"
busy="${BUSY:-2}" cores="${CORES:-4}"
probe="$build/bin/tarnwick-window-probe"
scratch="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$scratch"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/window-session.sh"
pin=(taskset -c "0-$((cores - 1))")

if [ -z "$site" ]; then
  # About 1 MB of ordinary markup with a style and a script, committed in a repository of its own.
  site="$scratch/source-site"
  mkdir -p "$site"
  awk 'BEGIN {
    print "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<title>Large</title>\n<style>\nbody { margin: 0; color: #333; }\n.card { padding: 4px; }\n</style>\n</head>\n<body>";
    for (i = 0; size < 1000000; ++i) {
      block = sprintf("<section class=\"card\" id=\"s%d\">\n  <h2 title=\"Heading %d\">Section %d &amp; more</h2>\n  <!-- note %d -->\n  <p>Some <em>text</em> with a <a href=\"/page%d.html\">link</a>.</p>\n  <ul>\n    <li>One</li>\n    <li>Two</li>\n  </ul>\n</section>", i, i, i, i, i);
      print block; size += length(block) + 1;
    }
    print "<script>\nconst items = [1, 2, 3].map((x) => x * 2);\nconsole.log(items);\n</script>\n</body>\n</html>";
  }' >"$site/index.html"
  git -C "$site" init -q && git -C "$site" add . && git -C "$site" -c user.name=b -c user.email=b@b commit -qm page
fi

apps=(tarnwick)
[ -n "${BEFORE:-}" ] && apps+=(before)
for app in ${PEERS-gedit gnome-text-editor bluefish}; do command -v "$app" >/dev/null 2>&1 && apps+=("$app"); done

run() {  # app, probe options...
  local app="$1"
  shift
  rm -rf "$scratch/site" && cp -r "$site" "$scratch/site"
  local cmd place="$app"
  case "$app" in
    tarnwick) cmd=("$build/bin/tarnwick" "$scratch/site") ;;
    before) cmd=("$BEFORE/bin/tarnwick" "$scratch/site") place=tarnwick ;;
    *) cmd=("$app" "$scratch/site/index.html") ;;
  esac
  "${pin[@]}" "$probe" --region "${text_region[$place]}" --key x --after "${AFTER:-6000}" --click "${text_click[$place]}" "$@" \
    -- dbus-run-session -- "${cmd[@]}" 2>/dev/null | grep '^\(cpu-per-key-ms\|key-to-screen-ms\)' |
    grep -v '^cpu-per-key-ms \(dbus\|at-spi\)' | sed "s/^/$app: /" || true
}

for ((round = 0; round < rounds; ++round)); do
  if [ "${CPU:-1}" != 0 ]; then
    echo "== one key a second, $presses keys (load: $(cut -d' ' -f1-3 /proc/loadavg))"
    for app in "${apps[@]}"; do run "$app" --presses "$presses" --interval 1000 --cpu; done
    echo "== a burst of 40 keys 40 ms apart, read 3 s after the last (load: $(cut -d' ' -f1-3 /proc/loadavg))"
    for app in "${apps[@]}"; do run "$app" --presses 40 --interval 40 --cpu --cpu-settle 3000 | grep cpu-per-key || true; done
  fi
  [ "$busy" -gt 0 ] || continue
  echo "== one key a second with $busy busy loops on $cores cores (load: $(cut -d' ' -f1-3 /proc/loadavg))"
  loops=()
  for ((k = 0; k < busy; ++k)); do
    "${pin[@]}" sh -c 'while :; do :; done' &
    loops+=($!)
  done
  for app in "${apps[@]}"; do run "$app" --presses "$presses" --interval 1000 | grep key-to-screen || true; done
  kill "${loops[@]}" 2>/dev/null || true
done
