#!/usr/bin/env bash
# Splits synthetic transcripts of about 3 hours (30,000 words) and 6 hours
# (60,000 words) and prints wall time and peak memory of each run, and the
# 6 h / 3 h time ratio (the goal: 3 h in at most 0.2 s, 6 h at most 2.2x 3 h).
# Usage: bench/subtitle_splitter/run.sh [build dir]   (default build/release)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/release}
bin=$build/bin/subtitle_splitter
[ -x "$bin" ] || { echo "no $bin: build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

declare -A secs
for words in 30000 60000; do
  "$here/make_transcript.sh" "$words" > "$work/t$words.json"
  best=""
  for run in 1 2 3; do   # best of three against a noisy machine
    /usr/bin/time -v -o "$work/time.txt" "$bin" --transcript "$work/t$words.json" \
      --output "$work/events$words.json" --sample 0 > "$work/out.txt"
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$work/time.txt")
    rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
    if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN {exit !(a < b)}'; then best=$wall; best_rss=$rss; fi
  done
  events=$(grep -c '"char_count"' "$work/events$words.json")
  secs[$words]=$best
  printf 'subtitle_splitter %6d words (%s events): wall %.3f s, peak %d KiB\n' "$words" "$events" "$best" "$best_rss"
done
awk -v a="${secs[30000]}" -v b="${secs[60000]}" 'BEGIN {
  if (a > 0) printf "6 h / 3 h time ratio: %.2f (goal <= 2.2)\n", b / a
  else print "6 h / 3 h time ratio: 3 h run too fast to measure"
}'
