// subtitle_injector: a source FCPXML plus a subtitle events document (or a
// transcript) becomes a new FCPXML with the subtitles as titles.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "core/cli.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/paths.hpp"
#include "subtitle_injector/driver.hpp"

namespace fs = std::filesystem;
namespace core = quillomark::core;
namespace si = quillomark::subtitle_injector;

namespace {

int _untagged_failure(const std::string& what) {
  core::write_line(stderr, "subtitle_injector: ", "실패: " + what);
  return 1;
}

struct Options {
  std::string source_xml;
  std::string transcript;
  std::string clip_name;
  std::string output;
};

}  // namespace

int main(int argc, char** argv) {
  core::ignore_sigpipe();
  core::CommandLine<Options> cl("subtitle_injector", "FCPXML 자막 주입 (FCP 정규화 패턴)");
  cl.option({.name = "--source-xml", .required = true}, &Options::source_xml)
      .option({.name = "--transcript", .required = true}, &Options::transcript)
      .option({.name = "--clip-name", .help = "(현재 사용 안 함, fps 는 sequence 기준)", .required = true},
              &Options::clip_name)
      .option({.name = "--output", .required = true}, &Options::output);
  const Options args = cl.parse_or_exit(argc, argv);

  const std::string transcript_path = args.transcript;
  std::error_code ec;
  if (!fs::is_regular_file(transcript_path, ec)) {
    core::write_line(stderr, "[ERROR] ", "transcript 없음: " + core::normalize_path(transcript_path));
    return 1;
  }

  si::InjectorState& st = si::default_state();
  try {
    const core::Json data = core::read_json_file(transcript_path);
    si::inject_subtitles(st, args.source_xml, args.clip_name, args.output, si::SubtitleInput::document(data));
  } catch (const si::SourceNotFound& e) {
    core::write_line(stderr, "[ERROR] ", e.what());
    return 1;
  } catch (const std::invalid_argument& e) {
    core::write_line(stderr, "[ERROR] ", e.what());
    return 1;
  } catch (const core::JsonReadError& e) {
    return _untagged_failure("transcript JSON 읽기 실패 (" + core::normalize_path(transcript_path) + "): " + e.what());
  } catch (const std::exception& e) {
    return _untagged_failure(e.what());
  } catch (...) {
    return _untagged_failure("알 수 없는 오류");
  }
  return 0;
}
