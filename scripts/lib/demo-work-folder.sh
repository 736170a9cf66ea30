# Sourced by the demo scripts that run tools working in the work folder
# (silence_detect, fcpxml_injector's self-check report, fcpauditok).
#
#   demo_work_folder   gives the tools a work folder of this account's own,
#                      /tmp/quillomark-<uid>, when the shared one,
#                      /tmp/quillomark, is not one they would use: another
#                      account's (say root ran the demo first), a link, or
#                      writable by others. The tools rightly refuse it, and
#                      the demo would stop at its first step. The folder is
#                      made owner-only in /tmp, root's sticky folder, so
#                      the tools accept it whatever the umask and whoever
#                      else is in the user's group; a folder in the clone
#                      would be refused where the umask let the user's
#                      group write the folders above it and that group has
#                      another member. Says so once; fails, saying what to
#                      set, when that folder is another account's too. A
#                      QUILLOMARK_WORK_FOLDER that is already set is left
#                      as it is.

demo_work_folder() {
  local shared=/tmp/quillomark own
  [ -n "${QUILLOMARK_WORK_FOLDER:-}" ] && return 0
  # Missing (the tools make it owner-only), or this account's and written
  # by nobody else: the tools take it as it is.
  if [ ! -L "$shared" ] && { [ ! -e "$shared" ] ||
       { [ -d "$shared" ] && [ -O "$shared" ] && [ -z "$(find "$shared" -maxdepth 0 -perm /022)" ]; }; }; then
    return 0
  fi
  own=/tmp/quillomark-$(id -u)
  mkdir -m 700 "$own" 2>/dev/null || true
  # Made now, or left by an earlier run: owner-only again, which also
  # leaves any ACL on it nothing to grant.
  if [ -L "$own" ] || [ ! -d "$own" ] || [ ! -O "$own" ] || ! chmod 700 "$own"; then
    echo "demo: neither the shared work folder $shared nor $own is this account's to use: set QUILLOMARK_WORK_FOLDER to a folder of your own (for example export QUILLOMARK_WORK_FOLDER=\$HOME/.quillomark-work) and run the demo again" >&2
    return 1
  fi
  export QUILLOMARK_WORK_FOLDER=$own
  echo "(the shared work folder $shared is not this account's to use: the tools work in $own)"
}
