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
#                             started, included) for up to 10 s, what
#                             still runs then (a program that ignores the
#                             signal) is killed, then CLEANUP runs and the
#                             script ends by that signal.
#   stoppable_clock           sets stoppable_now to the time in
#                             milliseconds, for a script's own deadlines.
#
# Why a group of its own: a signal sent to the script alone (a CI job's
# timeout) would otherwise wait for a twenty-minute step to end before the
# script could act on it, and a step's children could outlive it.

_stoppable_cleanup=
_stoppable_group=
_stoppable_ending=0
_stoppable_out=
_stoppable_err=

# Whether a process of the group is still running. A process that has
# ended but was never reaped (a zombie, whose parent the step's end left to
# an init that does not reap, as in some containers) is not: kill -0 would
# count it, and wait on it for ever. ps reads every process in one go; the
# same scan in bash takes seconds on a machine running a few thousand.
_stoppable_group_alive() {
  local stat rest state pgid
  if [ ! -d /proc/self ]; then
    kill -0 -- "-$1" 2>/dev/null
    return
  fi
  if command -v ps >/dev/null 2>&1; then
    while read -r pgid state; do
      [ "$pgid" = "$1" ] && [ "${state:0:1}" != Z ] && [ "${state:0:1}" != X ] && return 0
    done < <(ps -e -o pgid=,stat= 2>/dev/null)
    return 1
  fi
  for stat in /proc/[0-9]*/stat; do
    { read -r rest < "$stat"; } 2>/dev/null || continue
    rest=${rest##*) }
    read -r state _ pgid _ <<< "$rest"
    [ "$pgid" = "$1" ] && [ "$state" != Z ] && [ "$state" != X ] && return 0
  done
  return 1
}

# The time in milliseconds, in stoppable_now: from bash's own clock where
# it has one (bash 5), else from date.
stoppable_clock() {
  local t=${EPOCHREALTIME:-}
  if [ -n "$t" ]; then
    t=${t/[.,]/}
    stoppable_now=$((10#$t / 1000))
  else
    stoppable_now=$(($(date +%s%N) / 1000000))
  fi
}

# Gives the step's group the signal and waits for all of it to end (a tool
# removing its temporary files takes a moment); what still runs 10 s later,
# a program that ignores the signal, is killed. The deadline is the clock's,
# not a count of polls: each poll takes as long as the machine makes it.
_stoppable_end_group() {
  local group=$1 signal=$2 deadline
  kill -s "$signal" -- "-$group" 2>/dev/null || return 0
  stoppable_clock
  deadline=$((stoppable_now + 10000))
  while _stoppable_group_alive "$group"; do
    stoppable_clock
    if [ "$stoppable_now" -ge "$deadline" ]; then
      kill -s KILL -- "-$group" 2>/dev/null || true
      break
    fi
    sleep 0.1
  done
  # The step's leader is the script's child: reap it.
  wait "$group" 2>/dev/null || true
}

_stoppable_stop() {
  local signal=$1
  trap '' INT TERM HUP
  _stoppable_ending=1
  [ -z "$_stoppable_group" ] || _stoppable_end_group "$_stoppable_group" "$signal"
  # On the script's own outputs: a step stopped while its output went to a
  # log (a quiet configure) would take the cleanup's lines there with it.
  [ -z "$_stoppable_cleanup" ] || "$_stoppable_cleanup" stopped >&"$_stoppable_out" 2>&"$_stoppable_err" || true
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
  exec {_stoppable_out}>&1 {_stoppable_err}>&2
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
