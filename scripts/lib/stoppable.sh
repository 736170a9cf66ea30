# Sourced by the scripts that run long steps (scripts/test, scripts/demo),
# so that a stopped run (Ctrl-C, or SIGTERM or SIGHUP sent to the script)
# leaves no step running and nothing the script made.
#
#   stoppable_setup CLEANUP   CLEANUP (a function of the script, or empty)
#                             removes what the script made; it runs when the
#                             script ends, with its exit status as $1, and
#                             when it is stopped, after its steps have
#                             ended, with "stopped" as $1. Takes the
#                             script's EXIT, INT, TERM and HUP traps: what
#                             the script would do on exit goes in CLEANUP.
#   stoppable CMD...          runs CMD (a command, or a function of the
#                             script) as a step: in a process group of its
#                             own, waited for; returns its status. When the
#                             script is stopped, the whole group is given
#                             the same signal and waited for (what a step
#                             leaves running, such as a test a killed ctest
#                             started, included), then CLEANUP runs and the
#                             script ends by that signal.
#
# Why a group of its own: a signal sent to the script alone (a CI job's
# timeout) would otherwise wait for a twenty-minute step to end before the
# script could act on it, and a step's children could outlive it.

_stoppable_cleanup=
_stoppable_group=
_stoppable_ending=0

# Whether a process of the group is still running. A process that has
# ended but was never reaped (a zombie, whose parent the step's end left to
# an init that does not reap, as in some containers) is not: kill -0 would
# count it, and wait on it for ever.
_stoppable_group_alive() {
  local stat rest state pgid
  if [ ! -d /proc/self ]; then
    kill -0 -- "-$1" 2>/dev/null
    return
  fi
  for stat in /proc/[0-9]*/stat; do
    { read -r rest < "$stat"; } 2>/dev/null || continue
    rest=${rest##*) }
    read -r state _ pgid _ <<< "$rest"
    [ "$pgid" = "$1" ] && [ "$state" != Z ] && [ "$state" != X ] && return 0
  done
  return 1
}

_stoppable_end_group() {
  local group=$1 signal=$2 waited
  kill -s "$signal" -- "-$group" 2>/dev/null || return 0
  wait "$group" 2>/dev/null || true
  # The step's leader has ended; what it started may still be stopping
  # (a tool removing its temporary files).
  for ((waited = 0; waited < 100; waited++)); do
    _stoppable_group_alive "$group" || return 0
    sleep 0.1
  done
  kill -s KILL -- "-$group" 2>/dev/null || true
}

_stoppable_stop() {
  local signal=$1
  trap '' INT TERM HUP
  _stoppable_ending=1
  [ -z "$_stoppable_group" ] || _stoppable_end_group "$_stoppable_group" "$signal"
  [ -z "$_stoppable_cleanup" ] || "$_stoppable_cleanup" stopped || true
  trap - EXIT INT TERM HUP
  # Ended by the signal, as its caller expects of a stopped program.
  kill -s "$signal" "$$"
  exit $((128 + $(kill -l "$signal")))
}

_stoppable_exit() {
  local code=$?
  [ "$_stoppable_ending" -eq 1 ] && return
  [ -z "$_stoppable_cleanup" ] || "$_stoppable_cleanup" "$code" || true
  return $code
}

stoppable_setup() {
  _stoppable_cleanup=$1
  trap _stoppable_exit EXIT
  trap '_stoppable_stop INT' INT
  trap '_stoppable_stop TERM' TERM
  trap '_stoppable_stop HUP' HUP
}

stoppable() {
  local status=0
  set -m
  "$@" &
  _stoppable_group=$!
  set +m
  wait "$_stoppable_group" || status=$?
  _stoppable_group=
  return $status
}
