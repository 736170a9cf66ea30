// fcpxml_injector: an exported FCPXML and an analysis (or subtitles, or
// chapters) become a new timeline: silences cut or marked for review,
// subtitles and chapter markers added, on the editor's frame grid.
#include "fcpxml_injector/failure.hpp"
#include "fcpxml_injector/modes/command_line.hpp"
#include "fcpxml_injector/modes/driver.hpp"

namespace core = quillomark::core;
namespace fi = quillomark::fcpxml_injector;

int main(int argc, char** argv) { return core::tool_main(argc, argv, fi::parse_args, fi::run, fi::to_failure); }
