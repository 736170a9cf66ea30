// The review editor in the stand-in host, driven by the host's commands as
// the demo drives it: playback on the manual clock over a real recording
// (ffprobe gives its length), an edit, a deletion with media, the SRT
// export through the save panel and Apply with its request.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"
#include "extension_test_support.hpp"

namespace quillomark::extension_tests {
namespace {

bool hasLine(const std::optional<std::vector<std::string>>& lines, const std::string& text) {
  return lines && std::any_of(lines->begin(), lines->end(), [&](const std::string& l) { return l == text; });
}

TEST(HostReviewEditor, CommandsReachTheEditorAndApplyHandsTheDocumentOver) {
  SharedFolders f;
  const fs::path media = f.tmp.path() / "talk.wav";
  const auto made = core::run_process({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=6",
                                       "-y", media.string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  auto c = helper(f, {"container"});
  ASSERT_EQ(c.exit_code, 0) << c.err;
  const fs::path container = c.out.substr(0, c.out.find('\n'));
  fs::create_directories(container);
  core::Json review = {{"segments", core::Json::array({{{"start", 0.5}, {"end", 2.0}, {"text", "첫 문장"}},
                                                       {{"start", 2.5}, {"end", 4.0}, {"text", "둘째 문장"}},
                                                       {{"start", 4.5}, {"end", 5.5}, {"text", "셋째"}}})},
                       {"mediaPath", media.string()}};
  testkit::write_text(container / "subtitle_review.json", review.dump());
  ASSERT_EQ(helper(f, {"set", "QMSubtitleReviewOnboarded", "true", "--type", "bool"}).exit_code, 0);

  ChildProcess host(std::vector<std::string>{testkit::bin_path("extension_host").string(), f.args()[0], f.args()[1],
                                             f.args()[2], f.args()[3]},
                    f.tmp.path() / "host.err");
  ASSERT_TRUE(host.readUntil("[host] ready"));
  host.writeLine("rows");
  EXPECT_TRUE(host.readUntil("[host] error the review editor is not open"));
  ASSERT_EQ(helper(f, {"publish-state", stateJson("subtitleReview", 1, R"("segmentCount": 3)")}).exit_code, 0);
  host.writeLine("wait-text 10 3개 자막");
  ASSERT_TRUE(host.readUntil("[host] found"));

  host.writeLine("rows");
  auto rows = host.readUntil("[host] rows 3");
  ASSERT_TRUE(rows);
  EXPECT_TRUE(hasLine(rows, "1 2.5 4 \"둘째 문장\"")) << testing::PrintToString(*rows);

  // Two seconds of playback on the manual clock, then a pause that holds.
  host.writeLine("key space");
  ASSERT_TRUE(host.readUntil("[host] key space taken"));
  host.writeLine("advance 2");
  ASSERT_TRUE(host.readUntil("[host] advanced 2 s, playhead 2.000 s"));
  host.writeLine("key space");
  host.writeLine("advance 1");
  ASSERT_TRUE(host.readUntil("[host] advanced 1 s, playhead 2.000 s"));

  host.writeLine("edit-row 0 첫 문장 고침");
  ASSERT_TRUE(host.readUntil("[host] row 0 \"첫 문장 고침\""));
  host.writeLine("select-row 2");
  ASSERT_TRUE(host.readUntil("[host] selected row 2"));
  host.writeLine("key delete");
  ASSERT_TRUE(host.readUntil("[host] key delete taken"));
  host.writeLine("rows");
  ASSERT_TRUE(host.readUntil("[host] rows 2"));

  const fs::path srt = f.tmp.path() / "out.srt";
  host.writeLine("save-as " + srt.string());
  ASSERT_TRUE(host.readUntil("[host] ok"));
  host.writeLine("click-action exportSRTClicked");
  ASSERT_TRUE(host.readUntil("[host] clicked"));
  host.writeLine("wait-text 5 SRT 저장됨 (2개 자막)");
  ASSERT_TRUE(host.readUntil("[host] found"));
  EXPECT_EQ(testkit::read_text(srt),
            "1\n00:00:00,500 --> 00:00:02,000\n첫 문장 고침\n\n2\n00:00:02,500 --> 00:00:04,000\n둘째 문장\n\n");

  for (const char* bad : {"key hyper+x", "key", "advance -1", "select-row 7", "edit-row x y"}) {
    host.writeLine(bad);
    ASSERT_TRUE(host.readUntil("[host] error usage")) << bad;
  }

  host.writeLine("click-action applyClicked");
  ASSERT_TRUE(host.readUntil("[host] clicked"));
  const core::Json edited = core::parse_json(testkit::read_text(container / "subtitle_review_edited.json"));
  EXPECT_EQ(edited["segments"].size(), 2u);
  EXPECT_EQ(edited["removed_ranges"], core::Json::parse("[[4.5, 5.5]]"));
  EXPECT_EQ(edited["segments"][0]["text"], "첫 문장 고침");
  host.writeLine("quit");
  ASSERT_TRUE(host.readUntil("[host] bye"));
  EXPECT_EQ(host.wait(), 0);
  const std::string err = testkit::read_text(f.tmp.path() / "host.err");
  EXPECT_NE(err.find("[Extension] 자막 검수 확정 (편집기)"), std::string::npos) << err;
}

// A review document far over the document reader's limit (a sparse file
// of 100 GB costs nothing to make) is refused unread: the minimal card
// stands in, its confirm copies nothing, and the host goes on. The host
// runs under a small address-space limit, so a read sized to the file
// would fail rather than pass by luck; not under AddressSanitizer, whose
// shadow memory alone is larger than any such limit.
constexpr std::uintmax_t HOST_ADDRESS_SPACE = std::uintmax_t{1} << 30;

TEST(HostReviewEditor, AHugeReviewDocumentGivesTheMinimalCardAndTheHostGoesOn) {
  SharedFolders f;
  auto c = helper(f, {"container"});
  ASSERT_EQ(c.exit_code, 0) << c.err;
  const fs::path container = c.out.substr(0, c.out.find('\n'));
  fs::create_directories(container);
  const fs::path review = container / "subtitle_review.json";
  testkit::write_text(review, "");
  fs::resize_file(review, std::uintmax_t{100} << 30);

  std::vector<std::string> argv;
#ifndef QM_SANITIZED_PROGRAMS
  const auto prlimit = core::which("prlimit");
  ASSERT_TRUE(prlimit) << "prlimit (util-linux) sets the limit";
  argv = {prlimit->string(), "--as=" + std::to_string(HOST_ADDRESS_SPACE), "--"};
#endif
  argv.push_back(testkit::bin_path("extension_host").string());
  for (const auto& a : f.args()) argv.push_back(a);
  ChildProcess host(argv, f.tmp.path() / "host.err");
  ASSERT_TRUE(host.readUntil("[host] ready")) << testkit::read_text(f.tmp.path() / "host.err");
  ASSERT_EQ(helper(f, {"publish-state", stateJson("subtitleReview", 1, R"("segmentCount": 3)")}).exit_code, 0);
  host.writeLine("wait-text 10 3개 자막이 인식되었습니다");
  ASSERT_TRUE(host.readUntil("[host] found")) << testkit::read_text(f.tmp.path() / "host.err");
  host.writeLine("rows");
  EXPECT_TRUE(host.readUntil("[host] error the review editor is not open"));
  host.writeLine("click-action subtitleReviewConfirmClicked:");
  EXPECT_TRUE(host.readUntil("[host] clicked"));
  EXPECT_FALSE(fs::exists(container / "subtitle_review_edited.json")) << "nothing read, nothing copied";
  host.writeLine("quit");
  ASSERT_TRUE(host.readUntil("[host] bye"));
  EXPECT_EQ(host.wait(), 0);
  const std::string err = testkit::read_text(f.tmp.path() / "host.err");
  EXPECT_NE(err.find("[Extension] 자막 검수 데이터 로드 실패 — 최소 카드 폴백"), std::string::npos) << err;
  EXPECT_EQ(err.find("[host] error"), std::string::npos) << err;
  EXPECT_TRUE(std::any_of(host.transcript().begin(), host.transcript().end(),
                          [](const std::string& l) { return l == "[Extension] 자막 검수 확정 요청 전송"; }));
}

}  // namespace
}  // namespace quillomark::extension_tests
