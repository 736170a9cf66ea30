# Sourced by the demo scripts that run tools working in the work folder
# (silence_detect, fcpxml_injector's self-check report, fcpauditok).
#
#   demo_work_folder   checks the work folder before anything is built, so
#                      that one the tools would refuse stops the demo at
#                      once, not at its first tool. A folder that
#                      QUILLOMARK_WORK_FOLDER names is the user's choice:
#                      when the check finds a reason to refuse it, the demo
#                      stops, saying what lets others write it, how to take
#                      that back and another folder to name instead. The
#                      shared /tmp/quillomark, when the check finds one
#                      (another account's, say root ran the demo first, a
#                      link, or writable by others), gives way to
#                      /tmp/quillomark-<uid>, made owner-only in /tmp,
#                      root's sticky folder, with no ACL, so the tools
#                      accept it whatever the umask and whoever else is in
#                      the user's group; the demo says so once, and fails,
#                      saying what to set, when that folder is another
#                      account's too.
#
# The check runs before the tools exist, so it cannot ask them: it is the
# tools' rule as far as the shell can follow it, stricter where it cannot
# (a folder its group may write is named, though the tools accept one whose
# group they can show to be the user's alone, which takes reading
# /etc/gshadow).

# $1 as a shell word: in single quotes unless it needs none.
_demo_quote() {
  if [[ $1 =~ ^[A-Za-z0-9_/.,:@%+=-]+$ ]]; then
    printf '%s' "$1"
  else
    printf "'%s'" "${1//\'/\'\\\'\'}"
  fi
}

# The entry of the default ACL of folder $1 that lets another account
# write what is made in it, if any ("default:user:bob:rwx"): a user's
# other than this account's and root's, or a group's, within the default
# mask, or others'. Empty when none does, or without getfacl.
_demo_default_acl_writer() {
  local line tag rest who perms mask=rwx me
  command -v getfacl >/dev/null || return 0
  me=$(id -un)
  local -a entries=()
  mapfile -t entries < <(getfacl -cpd -- "$1" 2>/dev/null)
  for line in "${entries[@]}"; do
    [[ $line == mask::* ]] && mask=${line#mask::} && mask=${mask%%[[:space:]]*}
  done
  for line in "${entries[@]}"; do
    tag=${line%%:*} rest=${line#*:}
    who=${rest%%:*} perms=${rest#*:}
    perms=${perms%%[[:space:]]*}
    [[ $perms == *w* ]] || continue
    case $tag in
      user) [ -z "$who" ] || [ "$who" = "$me" ] || [ "$who" = root ] || [[ $mask != *w* ]] && continue ;;
      group) [[ $mask == *w* ]] || continue ;;
      other) ;;
      *) continue ;;
    esac
    echo "default:$line"
    return 0
  done
  return 0
}

# Whether the folder $1 has an access ACL beyond its mode bits (whose
# group bits are then its mask).
_demo_has_access_acl() {
  local line
  command -v getfacl >/dev/null || return 1
  while IFS= read -r line; do
    [[ $line == mask::* ]] && return 0
  done < <(getfacl -cp -- "$1" 2>/dev/null)
  return 1
}

# Why the tools would refuse the folder $1 as their work folder, and how to
# take it back, as one line; empty when the check finds nothing.
_demo_work_folder_problem() {
  local folder=$1 part path owner mode me writer
  me=$(id -u)
  [[ $folder == /* ]] || { echo "it is not an absolute path"; return 0; }
  folder=${folder%/}
  [ -n "$folder" ] || folder=/
  # A link of another account's on the way may lead anywhere: the tools
  # follow one only as the kernel's protected-symlink rule would.
  path=
  local -a parts=()
  IFS=/ read -r -a parts <<< "${folder#/}"
  for part in "${parts[@]}"; do
    [ -n "$part" ] || continue
    path=$path/$part
    if [ -L "$path" ]; then
      owner=$(stat -c %u -- "$path")
      if [ "$owner" != "$me" ] && [ "$owner" != 0 ]; then
        echo "on the way to it, $path is a link of another account's"
        return 0
      fi
    fi
  done
  # Every folder above it, links resolved, must be this account's or
  # root's and writable by nobody else, but a sticky folder of root's
  # (/tmp); another account who may change one could swap the work folder
  # during a run.
  local resolved above
  resolved=$(realpath -m -- "$folder")
  above=$(dirname -- "$resolved")
  if [ ! -d "$above" ]; then
    echo "the folder above it, $above, does not exist"
    return 0
  fi
  path=$above
  while :; do
    owner=$(stat -c %u -- "$path") mode=$(stat -c %a -- "$path")
    if [ "$owner" != "$me" ] && [ "$owner" != 0 ]; then
      echo "the folder above it, $path, belongs to another account"
      return 0
    fi
    if (( 8#$mode & 8#022 )) && ! { [ "$owner" = 0 ] && (( 8#$mode & 8#1000 )); }; then
      echo "the folder above it, $path, may be written by others ($(stat -c %A -- "$path")): take that back with chmod go-w $(_demo_quote "$path")"
      return 0
    fi
    [ "$path" = / ] && break
    path=$(dirname -- "$path")
  done
  if [ ! -e "$folder" ] && [ ! -L "$folder" ]; then
    # The tools make it owner-only, but it takes the default ACL of the
    # folder above.
    writer=$(_demo_default_acl_writer "$above")
    [ -z "$writer" ] && return 0
    echo "the folder above it, $above, has a default ACL ($writer) that a folder made there takes: make it with mkdir -m 700 $(_demo_quote "$folder") and take that back with setfacl -k $(_demo_quote "$folder")"
    return 0
  fi
  [ -L "$folder" ] && { echo "it is a symbolic link"; return 0; }
  [ -d "$folder" ] || { echo "it is not a folder"; return 0; }
  [ -O "$folder" ] || { echo "it belongs to another account"; return 0; }
  # What lets others write it, and the commands that take it back: setfacl
  # first, since -b gives the group bits back from the ACL's group entry.
  local -a what=() undo=()
  local quoted
  quoted=$(_demo_quote "$folder")
  mode=$(stat -c %a -- "$folder")
  (( 8#$mode & 8#002 )) && what+=("others may write it")
  if (( 8#$mode & 8#020 )); then
    if _demo_has_access_acl "$folder"; then
      what+=("its group or an entry of its access ACL may write it")
      undo+=("setfacl -b $quoted")
    else
      what+=("its group may write it, which the tools allow only for a group they can show to be yours alone")
    fi
  fi
  writer=$(_demo_default_acl_writer "$folder")
  if [ -n "$writer" ]; then
    what+=("its default ACL lets another account write what the tools make in it ($writer)")
    (( ${#undo[@]} )) || undo+=("setfacl -k $quoted")
  fi
  (( 8#$mode & 8#022 )) && undo+=("chmod 700 $quoted")
  (( ${#what[@]} )) || return 0
  local said=${what[0]} item
  for item in "${what[@]:1}"; do said+="; $item"; done
  echo "$said ($(stat -c %A -- "$folder")): take that back with ${undo[0]}${undo[1]:+ && ${undo[1]}}"
  return 0
}

# An example work folder for a message, never the folder $1 nor one inside
# it: $HOME/.quillomark-work when the check finds nothing against it
# either, else /tmp/quillomark-<uid>.
_demo_example_folder() {
  local refused home_example
  refused=$(realpath -m -- "$1")
  home_example=$(realpath -m -- "${HOME:-/}/.quillomark-work")
  if [ "$home_example" != "$refused" ] && [[ $home_example != "${refused%/}"/* ]] &&
     [ -z "$(_demo_work_folder_problem "$home_example")" ]; then
    printf '%s' "\$HOME/.quillomark-work"
  else
    printf '%s' "/tmp/quillomark-$(id -u)"
  fi
}

demo_work_folder() {
  local shared=/tmp/quillomark own problem
  if [ -n "${QUILLOMARK_WORK_FOLDER:-}" ]; then
    problem=$(_demo_work_folder_problem "$QUILLOMARK_WORK_FOLDER")
    [ -z "$problem" ] && return 0
    echo "demo: QUILLOMARK_WORK_FOLDER names $QUILLOMARK_WORK_FOLDER, which the tools would refuse as their work folder: $problem; or set QUILLOMARK_WORK_FOLDER to another folder of your own, which the tools make owner-only (for example export QUILLOMARK_WORK_FOLDER=$(_demo_example_folder "$QUILLOMARK_WORK_FOLDER")), and run the demo again" >&2
    return 1
  fi
  # Missing (the tools make it owner-only), or this account's and written
  # by nobody else: the tools take it as it is.
  [ -z "$(_demo_work_folder_problem "$shared")" ] && return 0
  own=/tmp/quillomark-$(id -u)
  mkdir -m 700 "$own" 2>/dev/null || true
  # Made now, or left by an earlier run: owner-only again, which also
  # leaves any access ACL on it nothing to grant, and without a default
  # ACL for what the tools make in it.
  if [ ! -L "$own" ] && [ -d "$own" ] && [ -O "$own" ] && chmod 700 "$own"; then
    if [ -n "$(_demo_default_acl_writer "$own")" ]; then setfacl -k "$own" 2>/dev/null || true; fi
  fi
  if [ -n "$(_demo_work_folder_problem "$own")" ]; then
    echo "demo: neither the shared work folder $shared nor $own is this account's to use: set QUILLOMARK_WORK_FOLDER to a folder of your own (for example export QUILLOMARK_WORK_FOLDER=\$HOME/.quillomark-work) and run the demo again" >&2
    return 1
  fi
  export QUILLOMARK_WORK_FOLDER=$own
  echo "(the shared work folder $shared is not this account's to use: the tools work in $own)"
}
