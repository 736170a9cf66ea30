// The panel in the stand-in host and the helper's stand-in in other
// processes: a whole job driven through the panel's buttons and drop bar,
// with every request the helper receives and every file and key written
// before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "extension_test_support.hpp"

namespace quillomark::extension_tests {
namespace {

// The observer listens for every name here, including many the job below never posts. Any stray
// request would therefore show up in the received list and break the comparison with `expected`.
const std::vector<std::string> REQUESTS = {
    "transcribeRequest",     "silenceCutRequest",     "applyAutoCut",         "applyForReview",
    "applyConfirmed",        "cancelRequest",         "restartRequest",       "subtitleReviewConfirm",
    "subtitleReviewCancel",  "subtitleReviewReopen",  "supportRequest",       "generateChaptersRequest",
    "applyChaptersRequest",  "chapterFlowRequest",    "splitChaptersRequest", "subtitleFlowRequest",
    "unifiedAnalysisRequest", "unifiedAnalysisAndApply", "extToHelper",       "dropFlowRequest",
    "dropOutAccepted"};

// Drives one extension_host child process started on the shared folders. Each command written to
// its input is answered by a line that starts with "[host] ". `f` is a reference, so the
// SharedFolders must outlive the Panel.
struct Panel {
  const SharedFolders& f;
  ChildProcess host;

  // The host's stderr goes to host.err in the temp folder, which the tests print when the host
  // fails to become ready.
  explicit Panel(const SharedFolders& folders)
      : f(folders), host(argv(folders), folders.tmp.path() / "host.err") {}
  static std::vector<std::string> argv(const SharedFolders& f) {
    std::vector<std::string> a{testkit::bin_path("extension_host").string()};
    for (const auto& x : f.args()) a.push_back(x);
    return a;
  }
  // Sends a command and returns the host's "[host] ..." answer.
  std::string command(const std::string& line) {
    host.writeLine(line);
    // The last line read is taken as the answer. If no "[host] " line comes, the returned text
    // names the command, so a failed EXPECT shows which command went unanswered.
    auto lines = host.readUntil("[host] ");
    return lines ? lines->back() : "(no answer to " + line + ")";
  }
  void publish(const std::string& json, const std::string& shown) {
    auto r = helper(f, {"publish-state", json});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(command("wait-text 10 " + shown), "[host] found " + shown);
  }
};

// Posts follow the button and drop actions in order. `expected` lists exactly what the observer
// must receive, ending with the test's own testEnd marker.
TEST(PanelWithHelper, AWholeJobPostsExactlyTheRequestsAfterTheirWrites) {
  SharedFolders f;
  // The helper application runs, and listens for every request.
  std::vector<std::string> app{testkit::bin_path("helper_standin").string(), "run-app", "--seconds", "120"};
  // Slots 2 and 4 are left empty and filled just below with the name list and the count.
  std::vector<std::string> observe{testkit::bin_path("helper_standin").string(), "observe", "", "--count", "", "--timeout",
                                   "60"};
  std::string names;
  for (const auto& r : REQUESTS) names += r + ",";
  observe[2] = names + "testEnd";
  const std::vector<std::string> expected = {"unifiedAnalysisAndApply", "applyAutoCut",      "applyForReview",
                                             "applyConfirmed",          "supportRequest",    "restartRequest",
                                             "chapterFlowRequest",      "subtitleReviewConfirm", "dropFlowRequest",
                                             "dropOutAccepted",         "testEnd"};
  // With 11 expected names, the observer stops after 11 requests. testEnd is posted last, so a
  // missing request makes testEnd itself arrive as a mismatch.
  observe[4] = std::to_string(expected.size());
  for (const auto& a : f.args()) {
    app.push_back(a);
    observe.push_back(a);
  }
  // Both processes must print "ready" before the panel starts. Otherwise a request could be posted
  // before anyone listens and be lost.
  ChildProcess running(app, f.tmp.path() / "app.err");
  ASSERT_EQ(running.readLine(), "ready");
  ChildProcess observer(observe, f.tmp.path() / "observe.err");
  ASSERT_EQ(observer.readLine(), "ready");
  // The stored window size is written before the panel is created.
  ASSERT_EQ(helper(f, {"set", "ext.window.lastContentSize", "{1267, 792}"}).exit_code, 0);

  Panel panel(f);
  ASSERT_TRUE(panel.host.readUntil("[host] ready")) << testkit::read_text(f.tmp.path() / "host.err");
  // The helper's first output line is the container folder that the shared files are written to
  // and read from.
  const std::string container = testkit::lines_of(helper(f, {"container"}).out).at(0);

  // Launch from the launcher: the starting card at once.
  ASSERT_EQ(panel.command("wait-text 5 시작"), "[host] found 시작");
  EXPECT_EQ(panel.command("click-action idleLaunchClicked:"), "[host] clicked");
  ASSERT_EQ(panel.command("wait-text 5 Quillomark 앱에 작업을 보냈습니다"),
            "[host] found Quillomark 앱에 작업을 보냈습니다");

  // The published counts are what the panel shows. segmentCount 42 is the number the wait looks
  // for.
  panel.publish(R"({"kind": "analysisComplete", "phase": "", "progress": 1, "message": "", "segmentCount": 42,
                    "cutCount": 17, "forceIdle": false, "canReReview": false})",
                "42개");
  // Each of these two clicks posts one request, applyAutoCut and then applyForReview, in that
  // order.
  EXPECT_EQ(panel.command("click-action applyAutoCutClicked:"), "[host] clicked");
  EXPECT_EQ(panel.command("click-action applyForReviewClicked:"), "[host] clicked");

  panel.publish(stateJson("reviewStage1", 1, R"("markerCount": 9)"), "마커 9개");
  EXPECT_EQ(panel.command("click-action applyConfirmedClicked:"), "[host] clicked");

  // The error state's support and restart buttons post supportRequest and then restartRequest.
  panel.publish(stateJson("error", 0), "작업에 실패했습니다");
  EXPECT_EQ(panel.command("click-action supportClicked:"), "[host] clicked");
  EXPECT_EQ(panel.command("click-action restartClicked:"), "[host] clicked");

  // The chapter task, with the helper's key.
  ASSERT_EQ(panel.command("wait-text 5 시작"), "[host] found 시작");
  // The key-present flag is set as a bool before the task is chosen. The button's argument 4 is a
  // tag; the value stored for it is checked later as idle.task "3".
  ASSERT_EQ(helper(f, {"set", "llm.api_key_present", "true", "--type", "bool"}).exit_code, 0);
  EXPECT_EQ(panel.command("click-action idleTaskButtonClicked: 4"), "[host] clicked");
  ASSERT_EQ(panel.command("wait-text 5 AI가 챕터 제목을 만들어"), "[host] found AI가 챕터 제목을 만들어");
  // Launching with the chapter task chosen posts chapterFlowRequest.
  EXPECT_EQ(panel.command("click-action idleLaunchClicked:"), "[host] clicked");

  // The minimal review card hands the recognised subtitles on unchanged.
  testkit::write_text(std::filesystem::path(container) / "subtitle_review.json", R"({"segments": [1, 2]})");
  panel.publish(stateJson("subtitleReview", 0, R"("segmentCount": 2)"), "2개 자막이 인식되었습니다");
  EXPECT_EQ(panel.command("click-action subtitleReviewConfirmClicked:"), "[host] clicked");

  // A timeline dragged onto the drop bar, and the helper's result dragged out.
  const auto timeline = f.tmp.path() / "dragged.fcpxml";
  testkit::write_text(timeline, "<fcpxml version=\"1.11\"/>");
  // The plain drag is taken and is the one dropFlowRequest in `expected`. The same file offered
  // with the public.file-url type is refused and posts nothing.
  EXPECT_EQ(panel.command("drag-in " + hostPathWord(timeline)), "[host] drop taken");
  EXPECT_EQ(panel.command("drag-in " + hostPathWord(timeline) + " public.file-url"), "[host] drop refused");
  // A file whose path holds a space, in double quotes, then its type: read
  // (a path split at the space could not be), and refused for the type.
  const auto spaced = f.tmp.path() / "내 작업 dragged.fcpxml";
  testkit::write_text(spaced, "<fcpxml version=\"1.11\"/>");
  EXPECT_EQ(panel.command("drag-in " + hostPathWord(spaced) + " public.file-url"), "[host] drop refused");
  // The result file is written before dropResultReady is posted, so the panel can find it when it
  // shows the drag-out text.
  testkit::write_text(std::filesystem::path(container) / "drop_result.fcpxml", "<fcpxml version=\"1.11\">result</fcpxml>");
  ASSERT_EQ(helper(f, {"post", "dropResultReady"}).exit_code, 0);
  ASSERT_EQ(panel.command("wait-text 5 결과를 FCP로 끌어 가세요"), "[host] found 결과를 FCP로 끌어 가세요");
  // 38 is the byte length of the result text written above. A refused drag leaves the file in
  // place. The accepted drag posts dropOutAccepted and removes it, so the third drag finds
  // nothing.
  EXPECT_EQ(panel.command("drag-out refuse"), "[host] dragged out 38 bytes, refused");
  EXPECT_EQ(panel.command("drag-out accept"), "[host] dragged out 38 bytes, taken");
  EXPECT_EQ(panel.command("drag-out accept"), "[host] nothing to drag");

  // testEnd is the last expected name, so posting it lets the observer reach its count and close
  // its output.
  ASSERT_EQ(helper(f, {"post", "testEnd"}).exit_code, 0);
  std::vector<std::string> received;
  while (auto line = observer.readLine()) received.push_back(*line);
  EXPECT_EQ(observer.wait(), 0) << testkit::read_text(f.tmp.path() / "observe.err");
  std::vector<std::string> full;
  // The observer prints each name with the notification prefix, so `expected` is prefixed the same
  // way before comparing.
  for (const auto& e : expected) full.push_back("com.orvelle.Quillomark." + e);
  EXPECT_EQ(received, full);

  // What each request found written before it.
  EXPECT_EQ(helper(f, {"get", "idle.task"}).out, "3\n");
  EXPECT_EQ(helper(f, {"get", "QuillomarkAnalysisOptions"}).out, "3\n");
  EXPECT_EQ(helper(f, {"get", "chapter.previewOnly"}).out, "false\n");
  EXPECT_EQ(testkit::read_text(std::filesystem::path(container) / "subtitle_review_edited.json"),
            R"({"segments": [1, 2]})");
  EXPECT_EQ(testkit::read_text(std::filesystem::path(container) / "drop_source.fcpxml"), "<fcpxml version=\"1.11\"/>");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(container) / "drop_result.fcpxml"));
  // The host must exit with 0 after quit. A crash during teardown would fail here.
  panel.command("quit");
  EXPECT_EQ(panel.host.wait(), 0);
}

// With no helper app running, the launcher shows the not-running text and its launch control is
// disabled. Starting the helper must rebuild the launcher with launch enabled.
TEST(PanelWithHelper, TheLauncherFollowsTheHelperStarting) {
  SharedFolders f;
  Panel panel(f);
  ASSERT_TRUE(panel.host.readUntil("[host] ready"));
  ASSERT_EQ(panel.command("wait-text 5 Quillomark 앱이 실행 중이 아닙니다."),
            "[host] found Quillomark 앱이 실행 중이 아닙니다.");
  // The raw write and readUntil are used instead of command() because the awaited prefix "[host]
  // clicked" also matches the longer answer for a disabled control.
  panel.host.writeLine("click-action idleLaunchClicked:");
  auto lines = panel.host.readUntil("[host] clicked");
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->back(), "[host] clicked a disabled control");
  // A dump prints one line per view until "[host] end dump". A control's line carries "-> action"
  // and, when disabled, "[disabled]".
  panel.host.writeLine("dump cardContainer --texts");
  auto texts = panel.host.readUntil("[host] end dump");
  ASSERT_TRUE(texts);
  EXPECT_TRUE(std::any_of(texts->begin(), texts->end(), [](const std::string& l) {
    return l.find("-> idleLaunchClicked: [disabled]") != std::string::npos;
  }));

  // The helper starts: the launcher is rebuilt and the launch enabled.
  std::vector<std::string> app{testkit::bin_path("helper_standin").string(), "run-app", "--seconds", "30"};
  for (const auto& a : f.args()) app.push_back(a);
  ChildProcess running(app, f.tmp.path() / "app.err");
  ASSERT_EQ(running.readLine(), "ready");
  // Polls up to 50 times at 100 ms, about 5 seconds in all, until the not-running text is gone.
  // Running out does not fail by itself; the check after the loop does.
  for (int i = 0; i < 50; ++i) {
    panel.host.writeLine("dump cardContainer --texts");
    texts = panel.host.readUntil("[host] end dump");
    ASSERT_TRUE(texts);
    if (std::none_of(texts->begin(), texts->end(), [](const std::string& l) {
          return l.find("Quillomark 앱이 실행 중이 아닙니다.") != std::string::npos;
        }))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(std::any_of(texts->begin(), texts->end(), [](const std::string& l) {
    return l.find("-> idleLaunchClicked:") != std::string::npos && l.find("[disabled]") == std::string::npos;
  }));
  panel.command("quit");
}

}  // namespace
}  // namespace quillomark::extension_tests
