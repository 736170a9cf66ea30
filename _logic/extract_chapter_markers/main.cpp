// extract_chapter_markers: the chapter markers of an edited timeline become
// the chapter list of an existing chapters document, rewritten in place.
#include "extract_chapter_markers/command_line.hpp"
#include "extract_chapter_markers/extract_run.hpp"
#include "extract_chapter_markers/failure.hpp"

namespace core = quillomark::core;
namespace ecm = quillomark::extract_chapter_markers;

int main(int argc, char** argv) { return core::tool_main(argc, argv, ecm::parse_args, ecm::run, ecm::to_failure); }
