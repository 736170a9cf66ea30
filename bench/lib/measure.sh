# Shared by the bench scripts (sourced): building what a bench runs, and
# timing a command with its peak memory.
#
#   ensure_built BUILD_DIR [-DOPTION=...] TARGET...
#                                      configure this checkout (with the
#                                      options) in BUILD_DIR and build,
#                                      showing the build's steps; the build's
#                                      whole output shown when it fails
#   timed CMD...                       sets wall (s) and rss (MB, the largest
#                                      process of the tree) for one run
#   median_timed CMD...                median wall of $repeats runs (default 3);
#                                      rss of the last
#   best_timed CMD...                  best wall of $repeats runs, its rss
#   own_peak_mb CMD...                 peak memory of CMD's own process in MB,
#                                      without its children

ensure_built() {
  local build=$1; shift
  local options=() log root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  while [ $# -gt 0 ] && [[ $1 == -D* ]]; do options+=("$1"); shift; done
  # shellcheck source=../../scripts/lib/build-steps.sh
  source "$root/scripts/lib/build-steps.sh"
  log=$(mktemp)
  # QM_ONLY emptied: a limited configure kept in the folder's cache would
  # leave the targets out.
  # The configure's temporary files go in /tmp: a TMPDIR whose name holds a
  # quote spoils CMake's reading of the compiler's commands.
  if ! { TMPDIR=/tmp cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_ONLY= "${options[@]}" >"$log" 2>&1 &&
         build_steps "$log" cmake --build "$build" -j "$(nproc)" --target "$@"; }; then
    cat "$log" >&2
    rm -f "$log"
    echo "build failed" >&2
    exit 1
  fi
  rm -f "$log"
}

seconds() {  # "h:mm:ss" or "m:ss.ss" -> seconds
  awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.3f", s }' <<< "$1"
}

timed() {
  local report
  report=$(mktemp)
  /usr/bin/time -v -o "$report" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; cat "$report" >&2; exit 1; }
  wall=$(seconds "$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$report")")
  rss=$(awk '/Maximum resident set size/ { printf "%.1f", $NF / 1024 }' "$report")
  rm -f "$report"
}

median_timed() {
  local walls=()
  for _ in $(seq "${repeats:-3}"); do timed "$@"; walls+=("$wall"); done
  wall=$(printf '%s\n' "${walls[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
}

best_timed() {
  local best="" best_rss=""
  for _ in $(seq "${repeats:-3}"); do
    timed "$@"
    if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$wall; best_rss=$rss; fi
  done
  wall=$best
  rss=$best_rss
}

own_peak_mb() {
  "$@" >/dev/null 2>&1 &
  local pid=$! peak=0 hwm
  while kill -0 "$pid" 2>/dev/null; do
    hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ] && peak=$hwm
    sleep 0.005
  done
  wait "$pid"
  awk -v k="$peak" 'BEGIN { printf "%.1f", k / 1024 }'
}
