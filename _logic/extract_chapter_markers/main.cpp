// extract_chapter_markers: the chapter markers of an edited timeline become
// the chapter list of an existing chapters document, rewritten in place.
#include "core/cli.hpp"
#include "extract_chapter_markers/extract_run.hpp"

namespace ecm = quillomark::extract_chapter_markers;
namespace core = quillomark::core;

namespace {

ecm::Options parse_command_line(int argc, char** argv) {
  core::CommandLine<ecm::Options> cl("extract_chapter_markers", "fcpxml chapter-marker → chapters.json chapters array 갱신");
  cl.option({.name = "--fcpxml", .help = "입력 fcpxml 경로", .required = true}, &ecm::Options::fcpxml)
      .option({.name = "--chapters-json", .help = "기존 chapters.json 경로 (in-place 갱신)", .required = true},
              &ecm::Options::chapters_json);
  return cl.parse_or_exit(argc, argv);
}

}  // namespace

int main(int argc, char** argv) { return core::tool_main(argc, argv, parse_command_line, ecm::run, ecm::to_failure); }
