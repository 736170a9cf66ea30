// subtitle_injector: a source FCPXML plus a subtitle events document (or a
// transcript) becomes a new FCPXML with the subtitles as titles.
#include "subtitle_injector/command_line.hpp"
#include "subtitle_injector/failure.hpp"

int main(int argc, char** argv) {
  namespace si = quillomark::subtitle_injector;
  auto parse = [](int c, char** v) { return si::make_command_line().parse_or_exit(c, v); };
  return quillomark::core::tool_main(argc, argv, parse, si::run, si::to_failure);
}
