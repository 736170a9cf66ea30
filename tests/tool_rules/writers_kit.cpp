/*
 * Builds the inputs and the table of file-writing tools that the failure-words tests run, plus a
 * fixture for a team's shared folder. writers_reading gives each tool its arguments with the
 * output's place marked "%", the output's file name and the tag its last error line starts with;
 * extract_chapter_markers alone also gets a fifth field set to true. put_writer_inputs fills the
 * inputs folder those arguments point into. TeamFolderTest sets a umask of 022 that TearDown puts
 * back.
 */
#include "writers_kit.hpp"

#include <sys/stat.h>

#include "testkit.hpp"

namespace quillomark::testkit {

namespace fs = std::filesystem;

std::vector<Writer> writers_reading(const fs::path& inputs) {
  const auto in = [&](const char* name) { return (inputs / name).string(); };
  const std::string wav = in("speech.wav");
  const std::string lecture = in("lecture.fcpxml");
  const std::string transcript = in("transcript.json");
  // Order matters: the full-drive test takes the last row as the mix and asserts it is
  // audio_synth, so that row must stay last.
  return {
      {"silence_detect", {"--audio", wav, "--output", "%", "--no-auto-threshold"}, "sd.json", "[ERROR] "},
      {"fcpauditok", {"-i", wav, "--output", "%"}, "cut.fcpxml", "[ERROR] "},
      {"chunk_boundary_finder",
       {"--auditok", in("silence.json"), "--out", "%"},
       "chunks.json",
       "[에러] 결과 JSON 저장 실패: "},
      {"combined_analyzer",
       {"--whisper", transcript, "--auditok", in("voice.json"), "--out", "%"},
       "smart.json",
       "에러: "},
      {"subtitle_splitter", {"--transcript", transcript, "--output", "%"}, "split.json", "subtitle_splitter: error: "},
      {"subtitle_injector",
       {"--source-xml", lecture, "--transcript", transcript, "--clip-name", "강의 01", "--output", "%"},
       "sub.fcpxml",
       "subtitle_injector: 실패: "},
      {"fcpxml_injector",
       {"--source-xml", in("export.fcpxml"), "--analysis-json", in("analysis.json"), "--output-xml", "%", "--mode",
        "marker_only"},
       "review.fcpxml",
       "[error] 예기치 않은 실패: "},
      {"chapter_exports",
       {"--fcpxml", lecture, "--emit", "chapters", "--chapters-json-out", "%"},
       "ch.json",
       "[chexp] "},
      {"extract_chapter_markers", {"--fcpxml", lecture, "--chapters-json", "%"}, "chapters.json", "[error] ", true},
      {"audio_synth", {in("mix.fcpxml"), "%"}, "mix.wav", "[ERROR] "},
  };
}

std::string mix_timeline(const fs::path& media) {
  // The one asset points at the media by its file URI, and a single two-second clip on the spine
  // uses it.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n<fcpxml version=\"1.11\">\n  <resources>\n"
         "    <format id=\"r1\" frameDuration=\"1001/30000s\" width=\"1920\" height=\"1080\"/>\n"
         "    <asset id=\"r2\" name=\"speech\" start=\"0s\" hasAudio=\"1\"><media-rep src=\"" +
         file_uri(media) +
         "\"/></asset>\n  </resources>\n  <library>\n    <event name=\"e\">\n      <project name=\"p\">\n"
         "        <sequence format=\"r1\" tcStart=\"0s\">\n          <spine>\n"
         "            <asset-clip ref=\"r2\" name=\"talk\" offset=\"0s\" duration=\"2s\"/>\n"
         "          </spine>\n        </sequence>\n      </project>\n    </event>\n  </library>\n</fcpxml>\n";
}

void put_writer_inputs(const fs::path& inputs) {
  fs::copy_file(fixture("chunk_boundary_finder/silence_4000.json"), inputs / "silence.json");
  write_text(inputs / "mix.fcpxml", mix_timeline(inputs / "speech.wav"));
  // 0644 lets the user and teammate accounts, which run the tools, read both files whatever mode
  // the copy or the write left them with.
  for (const char* input : {"silence.json", "mix.fcpxml"}) ::chmod((inputs / input).c_str(), 0644);
}

void TeamFolderTest::SetUp() {
  if (const auto why = cannot_make_accounts()) GTEST_SKIP() << *why;
  team.emplace();
  ASSERT_FALSE(HasFailure());
  shared = folder_of(team->home / "team", team->user.uid, team->team, 02775);
  work = folder_of(team->home / "work", team->user.uid, team->user.gid, 0700);
  // The old mask is kept so that TearDown can put it back, and 022 keeps group and others from
  // getting write bits on what the test makes.
  umask_before = ::umask(022);
}

void TeamFolderTest::TearDown() {
  // team is set only once SetUp got past the skip for machines that cannot make accounts.
  if (team) ::umask(umask_before);
}

bool TeamFolderTest::teammate_reads(const fs::path& path) const {
  // cat is run as the teammate, so exit status 0 means the teammate could open and read the file.
  return team->as_teammate({"cat", path.string()}).exit_code == 0;
}

}  // namespace quillomark::testkit
