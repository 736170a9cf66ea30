// combined_analyzer: the Smart Cut analysis from a transcript and a silence
// analysis. Every line goes to standard error.
#include "combined_analyzer/cli.hpp"
#include "combined_analyzer/failure.hpp"

namespace core = quillomark::core;
namespace ca = quillomark::combined_analyzer;

int main(int argc, char** argv) { return core::tool_main(argc, argv, ca::parse_args, ca::run, ca::to_failure); }
