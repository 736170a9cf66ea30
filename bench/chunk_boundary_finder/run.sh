#!/usr/bin/env bash
# Times chunk_boundary_finder on a 10-hour recording with 20,000 voice
# segments: the whole command line (read, plan, write) under /usr/bin/time,
# then the in-process planning bench when it was built (-DQM_BENCH=ON).
#   bench/chunk_boundary_finder/run.sh [build-folder]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
tool=$build/bin/chunk_boundary_finder
[ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 1; }
out=$root/bench/out/chunk_boundary_finder
mkdir -p "$out"

# A silence analysis document as silence_detect writes it: 1 s voice runs
# between pauses of 0.2-1.4 s, every twentieth pause 2-4 s long.
awk 'BEGIN {
  srand(42); n = 20000; at = 0.5
  for (k = 0; k < n; k++) {
    s[k] = at; at += 1.0; e[k] = at
    at += (k % 20 == 0) ? 2.0 + 2.0 * rand() : 0.2 + 1.2 * rand()
  }
  scale = 35999.0 / at
  printf "{\n  \"audio_path\": \"bench.wav\",\n  \"audio_duration_sec\": 36000.0,\n  \"analysis_type\": \"silence\",\n  \"segment_count\": %d,\n  \"segments\": [\n", n
  for (k = 0; k < n; k++)
    printf "    {\"id\": %d, \"start\": %.3f, \"end\": %.3f, \"text\": \"음성 1.0초\"}%s\n", k, s[k] * scale, e[k] * scale, (k < n - 1 ? "," : "")
  printf "  ]\n}"
}' > "$out/silence_10h.json"

echo "input: $(du -h "$out/silence_10h.json" | cut -f1) silence analysis, 20000 segments, 36000 s"
for run in 1 2 3 4 5; do
  t0=$(date +%s%N)
  /usr/bin/time -v "$tool" --auditok "$out/silence_10h.json" --out "$out/plan.json" 2> "$out/time.txt" >/dev/null
  t1=$(date +%s%N)
  rss=$(grep 'Maximum resident set size' "$out/time.txt" | awk '{print $NF}')
  echo "command line run $run: wall $(( (t1 - t0) / 1000000 )) ms, peak memory ${rss} KB"
done
echo "plan: $(grep -c '"index"' "$out/plan.json") chunks, $(grep -c 'forced at' "$out/plan.json" || true) forced"

bench=$build/bin/chunk_boundary_finder_bench
if [ -x "$bench" ]; then "$bench"; else echo "(in-process bench not built: configure with -DQM_BENCH=ON)"; fi
