// fcpxml_injector: an exported FCPXML and an analysis (or subtitles, or
// chapters) become a new timeline: silences cut or marked for review,
// subtitles and chapter markers added, on the editor's frame grid.
#include "core/failure.hpp"
#include "fcpxml_injector/modes/command_line.hpp"
#include "fcpxml_injector/modes/driver.hpp"
#include "fcpxml_injector/modes/failures.hpp"

namespace core = quillomark::core;
namespace fi = quillomark::fcpxml_injector;

int main(int argc, char** argv) {
  return core::tool_main(
      argc, argv, [](int n, char** v) { return fi::injector_command_line().parse_or_exit(n, v); },
      fi::run_injector, fi::to_failure);
}
