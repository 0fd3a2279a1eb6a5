#!/usr/bin/env bash
# Switching pages from the sidebar: each press is a click on the other of the sidebar's first two
# rows (the site's root page and the page below it), timed to the first change of the window and
# to the first change of the editor's text area, on a private 1920x1080 display with openbox and
# GTK's Cairo renderer. SITE_FOLDER holds index.html and maybe one more page; without one, a copy
# of index.html with other words becomes second.html. Tarnwick only: the peers switch tabs, not
# sidebar rows.
#   Benchmarks/Window/compare-switch.sh BUILD_DIR SITE_FOLDER [PRESSES]
set -euo pipefail
build="$1" site="$2" presses="${3:-10}"
probe="$build/bin/tarnwick-window-probe"
scratch="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$scratch"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/window-session.sh"

cp -r "$site" "$scratch/site"
if [ "$(find "$scratch/site" -maxdepth 1 -name '*.html' | wc -l)" -lt 2 ]; then
  sed 's/<title>[^<]*</<title>Second</; s/Item/Entry/g' "$scratch/site/index.html" >"$scratch/site/second.html"
fi
# The sidebar's second row, then its first (the window sits where openbox centres it).
"$probe" --region "${text_region[tarnwick]}" --after 8000 --clicks "343,301;332,262" --response-region 240,110,1440,860 \
  --presses "$presses" --interval 1500 -- dbus-run-session -- "$build/bin/tarnwick" "$scratch/site" 2>/dev/null |
  grep 'median=' | sed 's/^/tarnwick: /'
