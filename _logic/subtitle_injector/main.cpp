// subtitle_injector: a source FCPXML plus a subtitle events document (or a
// transcript) becomes a new FCPXML with the subtitles as titles.
#include "subtitle_injector/command_line.hpp"
#include "subtitle_injector/failure.hpp"

namespace core = quillomark::core;
namespace si = quillomark::subtitle_injector;

int main(int argc, char** argv) { return core::tool_main(argc, argv, si::parse_args, si::run, si::to_failure); }
