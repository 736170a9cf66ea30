// fcpauditok: a silence-cut timeline straight from a video file.
#include "fcpauditok/fcpauditok.hpp"

namespace fa = quillomark::fcpauditok;

int main(int argc, char** argv) {
  return quillomark::core::tool_main(
      argc, argv, [](int c, char** v) { return fa::make_command_line().parse_or_exit(c, v); },
      [](const fa::Options& options) { return fa::run(options, fa::current_environment()); }, fa::to_failure);
}
