# Sourced by the demo scripts that run tools working in the work folder
# (silence_detect, fcpxml_injector's self-check report, fcpauditok).
#
#   demo_work_folder DEMO_DIR   gives the tools a work folder of the demo's
#                               own, DEMO_DIR/work, when the shared one,
#                               /tmp/quillomark, is another account's (or a
#                               link): the tools rightly refuse it, and on a
#                               machine where root ran the demo first every
#                               other account would stop at the first step.
#                               Says so once; a QUILLOMARK_WORK_FOLDER that
#                               is already set is left as it is.

demo_work_folder() {
  local demo=$1 shared=/tmp/quillomark
  [ -n "${QUILLOMARK_WORK_FOLDER:-}" ] && return 0
  if [ -L "$shared" ] || { [ -e "$shared" ] && [ ! -O "$shared" ]; }; then
    export QUILLOMARK_WORK_FOLDER=$demo/work
    mkdir -p -m 700 "$QUILLOMARK_WORK_FOLDER"
    echo "(the shared work folder $shared is not this account's to use: the tools work in $QUILLOMARK_WORK_FOLDER)"
  fi
}
