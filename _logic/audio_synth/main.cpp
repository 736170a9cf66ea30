// audio_synth: the mixed audio of a simple timeline in one ffmpeg run, or
// the reason to use the editor's own export.
#include "audio_synth/command_line.hpp"
#include "audio_synth/failure.hpp"

namespace core = quillomark::core;
namespace as = quillomark::audio_synth;

int main(int argc, char** argv) { return core::tool_main(argc, argv, as::parse_args, as::run, as::to_failure); }
