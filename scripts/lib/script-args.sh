# Sourced by the scripts under scripts/ that take a command line (the demo
# and its halves, the test run): it is checked whole before anything runs,
# and before --help acts, so that no mistake on it goes unsaid.
#
#   script_args MIN MAX "$@"   -h or --help: the usage on standard output
#                              and exit 0, once every argument has been
#                              checked. Any other argument that begins with
#                              "-", more than MAX others, or fewer than
#                              MIN: the first such named
#                              ("scripts/demo-panel: unknown argument
#                              '--bogus'"), then the usage on standard
#                              error and exit 2. "--" ends the options.
#                              Sets script_arg to the other arguments, in
#                              order.
#
# The usage is the script's own function `usage` where it has one, else
# its opening comment: the "#   scripts/NAME ..." line there first, as
# "usage: scripts/NAME ...", then the rest of the comment.

script_arg=()

_script_name() { printf 'scripts/%s' "$(basename -- "$0")"; }

_script_usage() {
  if declare -F usage >/dev/null; then
    usage
    return
  fi
  awk -v name="$(_script_name)" '
    NR == 1 { next }
    !/^#/ { exit }
    { sub(/^# ?/, "") }
    # The synopsis line, and the blank line after it.
    synopsis == "" && (index($0, "  " name " ") == 1 || $0 == "  " name) { synopsis = substr($0, 3); taken = NR; next }
    NR == taken + 1 && $0 == "" { next }
    { text[++n] = $0 }
    END {
      print "usage: " synopsis
      print ""
      for (i = 1; i <= n; i++) print text[i]
    }' "$0"
}

_script_refuse() {
  echo "$(_script_name): $1" >&2
  _script_usage >&2
  exit 2
}

script_args() {
  local min=$1 max=$2 help=0 options=1 arg
  shift 2
  script_arg=()
  for arg in "$@"; do
    if [ $options -eq 1 ]; then
      case $arg in
        --) options=0; continue ;;
        -h | --help) help=1; continue ;;
        -*) _script_refuse "unknown argument '$arg'" ;;
      esac
    fi
    [ ${#script_arg[@]} -lt "$max" ] || _script_refuse "unknown argument '$arg'"
    script_arg+=("$arg")
  done
  if [ $help -eq 1 ]; then
    _script_usage
    exit 0
  fi
  [ ${#script_arg[@]} -ge "$min" ] || _script_refuse "missing arguments: ${#script_arg[@]} given, $min needed"
}
