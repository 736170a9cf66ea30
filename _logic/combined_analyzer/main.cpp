// combined_analyzer: the Smart Cut analysis from a transcript and a silence
// analysis. Every line goes to standard error.
#include "combined_analyzer/cli.hpp"
#include "combined_analyzer/failure.hpp"

int main(int argc, char** argv) {
  namespace ca = quillomark::combined_analyzer;
  return quillomark::core::tool_main(argc, argv, ca::parse_command_line, ca::run, ca::to_failure);
}
