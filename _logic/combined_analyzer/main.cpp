// combined_analyzer: the Smart Cut analysis from a transcript and a silence
// analysis. Every line goes to standard error.
#include "combined_analyzer/cli.hpp"
#include "core/log.hpp"

int main(int argc, char** argv) {
  quillomark::core::ignore_sigpipe();
  const auto opts = quillomark::combined_analyzer::parse_command_line(argc, argv);
  return quillomark::combined_analyzer::run(opts);
}
