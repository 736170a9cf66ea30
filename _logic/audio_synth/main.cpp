// audio_synth: the mixed audio of a simple timeline in one ffmpeg run, or
// the reason to use the editor's own export.
#include "audio_synth/command_line.hpp"

namespace as = quillomark::audio_synth;

int main(int argc, char** argv) {
  return quillomark::core::tool_main(
      argc, argv, [](int c, char** v) { return as::make_command_line().parse_or_exit(c, v); }, as::run,
      as::to_failure);
}
