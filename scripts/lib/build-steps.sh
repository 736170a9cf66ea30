# Sourced by the scripts that build quietly (scripts/demo, bench/lib/measure.sh).
#
#   build_steps LOG CMD...   runs the build command CMD, appending its whole
#                            output to LOG, and shows only its progress: the
#                            build tool's step lines ("[12/340] Building CXX
#                            object ..."), one under the other, or on a
#                            terminal one line rewritten in place. Returns
#                            CMD's status; the caller shows LOG on a failure.
#
# A build of everything takes many minutes on a small or busy machine; the
# steps show it is moving without burying a failure's messages among a
# compiler's warnings.

build_steps() {
  local - # the options set here stay in this function
  set +e +o pipefail
  local log=$1
  shift
  "$@" 2>&1 | tee -a "$log" | grep --line-buffered -E '^\[[0-9]+/[0-9]+\] ' | _build_steps_show
  local status=("${PIPESTATUS[@]}")
  return "${status[0]}"
}

_build_steps_show() {
  if [ ! -t 1 ]; then
    cat
    return
  fi
  local width line shown=false
  width=$(($(tput cols 2>/dev/null || echo 80) - 1))
  while IFS= read -r line; do
    printf '\r\033[K%s' "${line:0:width}"
    shown=true
  done
  if $shown; then echo; fi
}
