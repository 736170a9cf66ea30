# Sourced by the demo scripts that check the timelines they write against
# the editor's DTDs with xmllint. The DTDs are not part of the repository:
# they are looked for in the folder QM_DTD_DIR names (relative to the
# checkout, or absolute), by default shared/fcpxml-dtd beside the checkout.
#
#   dtd_file VERSION           the DTD of FCPXML VERSION ("1.11") there
#   dtd_valid VERSION FILE     whether xmllint finds FILE valid against that
#                              DTD; when it does not, its message goes to
#                              standard error, so a "NOT valid" says why
#                              (a DTD it could not load, say)
#   dtd_gap VERSION            why a timeline of VERSION cannot be checked,
#                              short enough for a per-file line ("no
#                              xmllint", "no FCPXMLv1_11.dtd"); nothing when
#                              it can
#   demo_dtd_note VERSION...   when a timeline of one of these versions
#                              cannot be checked, says once where the demo
#                              looked and what is missing: the DTD folder
#                              or files, with QM_DTD_DIR, and xmllint.
#                              scripts/demo says it once for the whole run
#                              (and sets QM_DEMO_DTD_NOTED for the scripts
#                              it runs); a demo-* script run alone says it
#                              for itself.

_demo_dtd_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

_demo_dtd_dir() { (cd "$_demo_dtd_root" && realpath -m -- "${QM_DTD_DIR:-../shared/fcpxml-dtd}"); }

dtd_file() { echo "$(_demo_dtd_dir)/FCPXMLv${1/./_}.dtd"; }

# xmllint takes the DTD's name as a URI, not as a path: one that holds a
# space or a letter outside ASCII (a checkout in "~/내 작업") does not load.
# As a file:// URI with every byte but the unreserved ones and "/"
# percent-encoded it loads from any path.
_dtd_uri() {
  local LC_ALL=C i c hex out=
  for ((i = 0; i < ${#1}; i++)); do
    c=${1:i:1}
    case $c in
      [A-Za-z0-9/._~-]) out+=$c ;;
      *) printf -v hex '%%%02X' "'$c"; out+=$hex ;;
    esac
  done
  printf 'file://%s' "$out"
}

# xmllint's message is long when a timeline is far off: its first lines
# say why.
dtd_valid() {
  local complaint lines
  if complaint=$(xmllint --noout --nonet --dtdvalid "$(_dtd_uri "$(dtd_file "$1")")" "$2" 2>&1); then
    return 0
  fi
  lines=$(printf '%s\n' "$complaint" | wc -l)
  {
    echo "xmllint on $2:"
    printf '%s\n' "$complaint" | head -n 10 | sed 's/^/  /'
    [ "$lines" -le 10 ] || echo "  ... ($((lines - 10)) more lines)"
  } >&2
  return 1
}

dtd_gap() {
  if ! command -v xmllint >/dev/null; then
    echo "no xmllint"
  elif [ ! -f "$(dtd_file "$1")" ]; then
    echo "no FCPXMLv${1/./_}.dtd"
  fi
}

demo_dtd_note() {
  [ -z "${QM_DEMO_DTD_NOTED:-}" ] || return 0
  local dir where version missing=() gaps=()
  dir=$(_demo_dtd_dir)
  for version in "$@"; do
    [ -f "$(dtd_file "$version")" ] || missing+=("FCPXMLv${version/./_}.dtd")
  done
  local names
  names=$(printf '%s, ' "${missing[@]}")
  names=${names%, }
  if [ -n "${QM_DTD_DIR:-}" ]; then
    where="QM_DTD_DIR=$QM_DTD_DIR"
  else
    where="QM_DTD_DIR not set: shared/fcpxml-dtd beside the checkout"
  fi
  if [ ${#missing[@]} -gt 0 ]; then
    if [ -d "$dir" ]; then
      gaps+=("the DTD folder $dir ($where) holds no $names")
    else
      gaps+=("no DTD folder $dir ($where)")
    fi
    gaps+=("put $names there, or set QM_DTD_DIR to the folder that holds them")
  fi
  command -v xmllint >/dev/null || gaps+=("no xmllint (Debian's libxml2-utils, which scripts/install-deps installs)")
  [ ${#gaps[@]} -gt 0 ] || return 0
  echo "DTD check:      the timelines are not checked against the editor's DTDs"
  local gap
  for gap in "${gaps[@]}"; do echo "                $gap"; done
}
