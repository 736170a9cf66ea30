// chunk_boundary_finder: plans where the recogniser cuts a long recording,
// from the silence analysis document, and writes the chunk plan document.
#include "chunk_boundary_finder/command_line.hpp"
#include "chunk_boundary_finder/failure.hpp"

namespace core = quillomark::core;
namespace cbf = quillomark::chunk_boundary_finder;

int main(int argc, char** argv) { return core::tool_main(argc, argv, cbf::parse_args, cbf::run, cbf::to_failure); }
