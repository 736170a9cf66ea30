// chapter_exports: from a single-clip timeline with chapter markers, the
// chapters document and a subtitle file and timeline per chapter.
#include "chapter_exports/command_line.hpp"
#include "chapter_exports/export_run.hpp"
#include "chapter_exports/failure.hpp"

namespace core = quillomark::core;
namespace ce = quillomark::chapter_exports;

int main(int argc, char** argv) { return core::tool_main(argc, argv, ce::parse_args, ce::run, ce::to_failure); }
