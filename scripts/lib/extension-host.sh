# Sourced by the demo scripts that drive the stand-in extension host
# (scripts/demo-panel, scripts/demo-review-editor).
#
#   host_start FOLDER LOG PROGRAM ARGS...
#                       starts PROGRAM ARGS... (the host) with its standard
#                       input and output on two named pipes in FOLDER, a
#                       private folder of the script's, and its standard
#                       error in LOG; sets host_pid, and host_in and
#                       host_out, the script's own ends of the pipes.
#   host_send LINE      sends the host one command line; when the host has
#                       ended, says so and ends the script (exit 1).
#   host_until PREFIX   reads the host's lines up to the one that begins
#                       with PREFIX: that one in host_reply, the ones
#                       before it in host_lines (the messaging object's
#                       own "[Extension]" lines left out). Without it
#                       within 30 s of the host's last line, or when the
#                       host has ended without it, says so and ends the
#                       script (exit 1).
#   helper_ready FILE PID
#                       waits until the helper stand-in's program PID (one
#                       that prints "ready" once it listens, such as
#                       observe or run-app) has written that line to FILE;
#                       when it has ended without it, or after 30 s, says
#                       so and ends the script (exit 1).
#
# The pipes are the script's, not a coprocess's: bash closes a coprocess's
# descriptors as soon as it has reaped it, which may be before the host's
# last line ("[host] bye") has been read, however the machine is loaded.
# A named pipe's ends stay open until the script closes them, and what the
# host wrote before it ended is still read.

host_pid=
host_in=
host_out=
host_reply=
host_lines=()
_host_log=

host_start() {
  local folder=$1
  _host_log=$2
  shift 2
  mkfifo -m 600 "$folder/host.in" "$folder/host.out"
  # Started without a function or a subshell of its own, so $! is the
  # program itself. It opens its input and then its output, in the order
  # the script opens their other ends below, so neither open waits for
  # ever.
  "$@" <"$folder/host.in" >"$folder/host.out" 2>"$_host_log" &
  host_pid=$!
  exec {host_in}>"$folder/host.in" {host_out}<"$folder/host.out"
}

# In a subshell of its own: a write to a host that has ended kills the
# writer (SIGPIPE), which is then the subshell, not the script.
host_send() {
  (printf '%s\n' "$1" >&"$host_in") 2>/dev/null && return 0
  echo "the host has ended (sending: $1); its log: $_host_log" >&2
  exit 1
}

host_until() {
  local line
  host_lines=()
  host_reply=
  while IFS= read -r -t 30 -u "$host_out" line; do
    if [[ $line == "$1"* ]]; then
      host_reply=$line
      return 0
    fi
    [[ $line == "[Extension]"* ]] && continue
    host_lines+=("$line")
  done
  echo "the host did not answer (waiting for: $1); its log: $_host_log" >&2
  exit 1
}

# By the clock, not a count of polls: each poll takes as long as a busy
# machine makes it.
helper_ready() {
  local deadline=$((SECONDS + 30))
  until grep -qx ready "$1" 2>/dev/null; do
    if ! kill -0 "$2" 2>/dev/null; then
      echo "the helper stand-in ended before it listened; its output: $1" >&2
      exit 1
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "the helper stand-in did not listen within 30 s; its output: $1" >&2
      exit 1
    fi
    sleep 0.05
  done
}
