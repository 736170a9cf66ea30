// subtitle_splitter: transcript in, subtitle events report (and document) out.
#include "subtitle_splitter/command_line.hpp"
#include "subtitle_splitter/failures.hpp"

int main(int argc, char** argv) {
  namespace ss = quillomark::subtitle_splitter;
  auto parse = [](int c, char** v) { return ss::make_command_line().parse_or_exit(c, v); };
  return quillomark::core::tool_main(argc, argv, parse, ss::run, ss::to_failure);
}
