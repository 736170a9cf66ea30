// chunk_boundary_finder: plans where the recogniser cuts a long recording,
// from the silence analysis document, and writes the chunk plan document.
#include "chunk_boundary_finder/command_line.hpp"
#include "chunk_boundary_finder/failure.hpp"

int main(int argc, char** argv) {
  namespace cbf = quillomark::chunk_boundary_finder;
  auto parse = [](int c, char** v) { return cbf::make_command_line().parse_or_exit(c, v); };
  return quillomark::core::tool_main(argc, argv, parse, cbf::run, cbf::to_failure);
}
