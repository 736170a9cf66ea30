// silence_detect: the exported audio to the silence analysis document.
#include "failure.hpp"
#include "silence_detect.hpp"

int main(int argc, char** argv) {
  namespace sd = quillomark::silence_detect;
  return quillomark::core::tool_main(argc, argv, sd::parse_args, sd::run, sd::to_failure);
}
