// silence_detect: the exported audio to the silence analysis document.
#include "silence_detect/failure.hpp"
#include "silence_detect/silence_detect.hpp"

namespace core = quillomark::core;
namespace sd = quillomark::silence_detect;

int main(int argc, char** argv) { return core::tool_main(argc, argv, sd::parse_args, sd::run, sd::to_failure); }
