#!/usr/bin/env bash
# Injects 5,000 and 10,000 subtitle events into a single-clip 3-hour timeline
# and 5,000 into a 1,000-clip timeline; prints wall time and peak memory of
# each run and the 10,000 / 5,000 time ratio.
# Goals: each 5,000-event run <= 0.3 s; 10,000 events <= 2.2 x 5,000.
# Usage: bench/subtitle_injector/run.sh [build dir]   (default build/release)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/release}
bin=$build/bin/subtitle_injector
[ -x "$bin" ] || { echo "no $bin: build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The title template lives under the user's home folder.
tmpl="$work/home/Movies/Motion Templates.localized/Titles.localized/Quillomark/Quillomark_white"
mkdir -p "$tmpl"
cp "$root/tests/fixtures/subtitle_injector_tool/Quillomark_white.moti" "$tmpl/"

"$here/make_inputs.sh" timeline 1 10800 > "$work/single.fcpxml"
"$here/make_inputs.sh" timeline 1000 10800 > "$work/many.fcpxml"
"$here/make_inputs.sh" events 5000 10700 > "$work/e5000.json"
"$here/make_inputs.sh" events 10000 10700 > "$work/e10000.json"

declare -A secs
run() {  # name timeline events
  local best="" best_rss=""
  for _ in 1 2 3; do   # best of three against a noisy machine
    HOME="$work/home" /usr/bin/time -v -o "$work/time.txt" "$bin" --source-xml "$work/$2" \
      --transcript "$work/$3" --clip-name bench --output "$work/out.fcpxml" 2> "$work/err.txt"
    local wall rss
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$work/time.txt")
    rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
    if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN {exit !(a < b)}'; then best=$wall; best_rss=$rss; fi
  done
  local titles
  titles=$(grep -o '<title ' "$work/out.fcpxml" | wc -l)
  secs[$1]=$best
  printf 'subtitle_injector %-28s %6d titles: wall %.3f s, peak %d KiB\n' "$1" "$titles" "$best" "$best_rss"
}
run "5000 events, 1 clip (3 h)" single.fcpxml e5000.json
run "10000 events, 1 clip (3 h)" single.fcpxml e10000.json
run "5000 events, 1000 clips" many.fcpxml e5000.json
awk -v a="${secs[5000 events, 1 clip (3 h)]}" -v b="${secs[10000 events, 1 clip (3 h)]}" 'BEGIN {
  if (a > 0) printf "10000 / 5000 time ratio: %.2f (goal <= 2.2)\n", b / a
  else print "10000 / 5000 time ratio: 5000 run too fast to measure"
}'
