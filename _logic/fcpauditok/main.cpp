// fcpauditok: a silence-cut timeline straight from a video file.
#include "fcpauditok/failure.hpp"
#include "fcpauditok/fcpauditok.hpp"

namespace core = quillomark::core;
namespace fa = quillomark::fcpauditok;

int main(int argc, char** argv) { return core::tool_main(argc, argv, fa::parse_args, fa::run, fa::to_failure); }
