// subtitle_splitter: transcript in, subtitle events report (and document) out.
#include "subtitle_splitter/command_line.hpp"
#include "subtitle_splitter/failure.hpp"

namespace core = quillomark::core;
namespace ss = quillomark::subtitle_splitter;

int main(int argc, char** argv) { return core::tool_main(argc, argv, ss::parse_args, ss::run, ss::to_failure); }
