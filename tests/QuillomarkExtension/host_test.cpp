// Two real processes: the stand-in host running the panel and the stand-in
// helper publishing states and posting notifications; and the panel's
// messaging object on this machine's own platform in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "extension_test_support.hpp"
#include "panel/ExtensionIPCManager.hpp"
#include "platform/event_loop.hpp"
#include "platform/file_shared_store.hpp"
#include "platform/socket_notification_center.hpp"
#include "platform/test_platform.hpp"
#include "settings/Env.hpp"

namespace quillomark::extension_tests {
namespace {

using namespace std::chrono_literals;

// Builds the extension_host command line: the binary path, then the shared-folder arguments from
// f.args() so that host and helper meet in the same store and notification folders, then any extra
// flags such as --beta, appended in order.
std::vector<std::string> hostArgv(const SharedFolders& f, std::vector<std::string> extra = {}) {
  std::vector<std::string> argv{testkit::bin_path("extension_host").string()};
  for (const auto& a : f.args()) argv.push_back(a);
  for (auto& a : extra) argv.push_back(std::move(a));
  return argv;
}

// Counts exact whole-line matches, so a check can demand that a line appeared once rather than at
// least once.
size_t countOf(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// A state published by the helper process must reach the panel's card, be logged once on the
// host's standard output, and be traced by the view controller on standard error.
TEST(HostWithHelper, PublishedStateReachesThePanelOnceWithItsLogLine) {
  SharedFolders f;
  ChildProcess host(hostArgv(f), f.tmp.path() / "host.err");
  ASSERT_TRUE(host.readUntil("[host] ready")) << testkit::read_text(f.tmp.path() / "host.err");

  // A progress of 0.35 is expected to show as the text "35%" in the card, which is what the wait
  // and the dump below look for.
  auto r = helper(f, {"publish-state", stateJson("analyzing", 0.35)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // wait-text takes a timeout in seconds and then the text; the host answers "found <text>" when
  // it appears, and readUntil blocks until it sees that answer.
  host.writeLine("wait-text 10 35%");
  ASSERT_TRUE(host.readUntil("[host] found 35%"));
  host.writeLine("dump cardContainer");
  auto card = host.readUntil("[host] end dump");
  ASSERT_TRUE(card);
  EXPECT_TRUE(std::any_of(card->begin(), card->end(), [](auto& l) { return l.find("\"35%\"") != std::string::npos; }));
  host.writeLine("quit");
  host.readUntil("[host] bye");
  EXPECT_EQ(host.wait(), 0);
  // The transcript holds the host's standard output, so exactly one receipt line shows that the
  // single publish was handled once and not twice.
  EXPECT_EQ(countOf(host.transcript(), "[Extension] 상태 수신: kind=analyzing progress=0.35"), 1u);
  // The view controller's own lines go to the system log (standard error).
  const std::string err = testkit::read_text(f.tmp.path() / "host.err");
  EXPECT_NE(err.find("[Extension VC] applySharedState kind=analyzing progress=0.35"), std::string::npos) << err;
}

// State written into the store before the host starts, with no notification, must be what the
// panel shows at launch; a later document the panel cannot decode is only reported.
TEST(HostWithHelper, HostOpensOnTheLastPublishedStateAndReportsUndecodableOnes) {
  SharedFolders f;
  ASSERT_EQ(helper(f, {"set", "shared_extension_state_json", stateJson("reviewStage2", 1, "\"cutCount\": 4")}).exit_code, 0);
  // With snapshot.exists true at launch, the header is expected to show no "[disabled]" control,
  // which the header dump checks.
  ASSERT_EQ(helper(f, {"set", "snapshot.exists", "true", "--type", "bool"}).exit_code, 0);
  // --beta is expected to add a BetaWatermarkView to the view tree, which the full dump checks.
  ChildProcess host(hostArgv(f, {"--beta"}), f.tmp.path() / "host.err");
  ASSERT_TRUE(host.readUntil("[host] ready"));
  host.writeLine("wait-text 5 4곳을 잘랐습니다");
  ASSERT_TRUE(host.readUntil("[host] found"));
  host.writeLine("dump headerView");
  auto header = host.readUntil("[host] end dump");
  ASSERT_TRUE(header);
  EXPECT_TRUE(std::none_of(header->begin(), header->end(), [](auto& l) { return l.find("[disabled]") != std::string::npos; }))
      << "a backup exists: restore is enabled";
  host.writeLine("dump");
  auto all = host.readUntil("[host] end dump");
  ASSERT_TRUE(all);
  EXPECT_TRUE(std::any_of(all->begin(), all->end(), [](auto& l) { return l.find("BetaWatermarkView") != std::string::npos; }));

  // --raw passes the document through unchecked; without it the helper refuses this same document
  // with exit 1, as HelperStandin shows, so the panel receives something it cannot decode and logs
  // the failure line.
  auto r = helper(f, {"publish-state", "{\"kind\": \"idle\"}", "--raw"});
  ASSERT_EQ(r.exit_code, 0);
  ASSERT_TRUE(host.readUntil("[Extension] 상태 로드 실패"));
}

TEST(HostWithHelper, BackupFromTheHeaderWritesTheSharedStore) {
  SharedFolders f;
  ChildProcess host(hostArgv(f), f.tmp.path() / "host.err");
  ASSERT_TRUE(host.readUntil("[host] ready"));
  // The answer is queued before the click so that the sheet alert the click raises is answered
  // with its first listed button and the click returns.
  host.writeLine("answer 0");
  ASSERT_TRUE(host.readUntil("[host] ok"));
  host.writeLine("click 백업");
  auto lines = host.readUntil("[host] clicked");
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->front(), "[host] alert (sheet) \"설정 백업\" \"현재 설정을 백업할까요?\" buttons: \"백업\" \"취소\"");
  // The text is never shown, so this only waits out its one-second timeout; the reply is read but
  // not checked, and the time passes before the store is read.
  host.writeLine("wait-text 1 never shown");
  host.readUntil("[host] timeout");
  auto r = helper(f, {"get", "snapshot.exists"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "true\n");
  host.writeLine("dump restoreButton");
  auto restore = host.readUntil("[host] end dump");
  ASSERT_TRUE(restore);
  // The restore button's own dump line must lack "[disabled]" once the backup has been written.
  EXPECT_EQ(restore->front().find("[disabled]"), std::string::npos) << restore->front();
}

TEST(HostWithHelper, HostRefusesABadCommandLineAndUnknownCommands) {
  SharedFolders f;
  // An unknown --screen value is refused with exit 2 before any window is made; no shared folders
  // are passed.
  auto r = testkit::run_tool("extension_host", {"--screen", "wide"});
  EXPECT_EQ(r.exit_code, 2);
  ChildProcess host(hostArgv(f), f.tmp.path() / "host.err");
  ASSERT_TRUE(host.readUntil("[host] ready"));
  // Unknown commands and unknown control names each answer with an error line, and the host keeps
  // reading; closing input still ends it with exit 0.
  host.writeLine("fly");
  EXPECT_TRUE(host.readUntil("[host] error unknown command fly"));
  host.writeLine("click nothing-like-this");
  EXPECT_TRUE(host.readUntil("[host] error no control named"));
  host.closeInput();
  EXPECT_EQ(host.wait(), 0);
}

// The help lists each command once per form, the same on --help and on the
// help command; every command it lists is one the host runs.
TEST(HostWithHelper, HelpListsTheCommandsTheHostRuns) {
  SharedFolders f;
  auto usage = testkit::run_tool("extension_host", {"--help"});
  ASSERT_EQ(usage.exit_code, 0);
  ChildProcess host(hostArgv(f), f.tmp.path() / "host.err");
  ASSERT_TRUE(host.readUntil("[host] ready"));
  host.writeLine("help");
  auto help = host.readUntil("[host] end help");
  ASSERT_TRUE(help);
  // Drops the "[host] end help" terminator, so every remaining line is one command form.
  help->pop_back();
  std::vector<std::string> names;
  for (const auto& line : *help) {
    // Each help line must appear word for word in the --help usage text, so the two listings
    // agree.
    EXPECT_NE(usage.out.find(line), std::string::npos) << line;
    std::istringstream words(line);
    std::string name;
    // The first word is the command name; a command listed in several forms appears in names once
    // per form.
    words >> name;
    names.push_back(name);
  }
  for (const char* expected :
       {"dump", "wait-text", "click", "click-action", "drag-in", "drag-out", "answer", "resize", "png",
        "png-drag-image", "rows", "select-row", "edit-row", "key", "type", "advance", "save-as", "help", "quit"})
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  // A listed command never answers as unknown (bare, most answer their usage).
  for (const auto& name : names) {
    // quit would end the host before the loop finishes, and help was already checked, so both are
    // skipped.
    if (name == "quit" || name == "help") continue;
    host.writeLine(name);
    // Stops at the first answer line from the host; any answer other than unknown command passes,
    // usage errors included.
    auto answer = host.readUntil("[host] ");
    ASSERT_TRUE(answer) << name;
    EXPECT_EQ(answer->back().find("unknown command"), std::string::npos) << answer->back();
  }
  host.closeInput();  // end of input quits
  EXPECT_EQ(host.wait(), 0);
}

// The messaging object on the real platform of this machine, with the
// helper stand-in in another process.
TEST(ManagerWithHelperProcess, StateIsAnnouncedOnceOnTheMainThread) {
  SharedFolders f;
  platform::TestPlatform t;  // fakes for what this test does not use
  platform::EventLoop loop;
  platform::FileSharedStore store(f.storeRoot());
  platform::SocketNotificationCenter center(f.notifyFolder());
  // The store, notification center and event loop are real; every other member comes from
  // TestPlatform's fakes.
  const platform::Platform p{store, center, loop, t.log, t.alerts, t.workspace, t.bundle, t.screen, t.symbols, t.application, t.savePanels};
  auto ipc = extension::ExtensionIPCManager::create(p);

  std::vector<std::string> kinds;
  int offMain = 0;
  // The sink first delivers the current value (idle at start) and then each change, all through
  // the loop; the callback counts any call made off the main thread.
  auto c = ipc->currentState().sink(loop, [&](const extension::ExtensionViewState& s) {
    kinds.emplace_back(extension::rawValue(s.kind));
    if (!loop.isMainThread()) ++offMain;
  });
  auto r = helper(f, {"publish-state", stateJson("applying", 0.5, "\"applyKind\": \"autoCut\"")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Runs the loop for up to 10 s until both idle and applying have been seen.
  ASSERT_TRUE(loop.runUntil([&] { return kinds.size() >= 2; }, 10));
  loop.runUntil([] { return false; }, 0.2);  // nothing further arrives
  EXPECT_EQ(kinds, (std::vector<std::string>{"idle", "applying"}));
  EXPECT_EQ(offMain, 0);
  EXPECT_EQ(t.log.printedCount("[Extension] 상태 수신: kind=applying progress=0.5"), 1u);

  // The counter travels in two steps: the value is written to the store, then the post tells the
  // manager to read it.
  ASSERT_EQ(helper(f, {"set", "shared_counter", "41", "--type", "int"}).exit_code, 0);
  ASSERT_EQ(helper(f, {"post", "helperToExt"}).exit_code, 0);
  ASSERT_TRUE(loop.runUntil([&] { return ipc->counterFromHelper().value() == 41; }, 10));

  // And the panel's request reaches the helper's process.
  std::vector<std::string> argv{testkit::bin_path("helper_standin").string(), "observe",
                                "chapterFlowRequest,applyAutoCut", "--count", "2"};
  // The observer prints "ready" once it is subscribed, so posts made after that line cannot be
  // missed; with --count 2 it prints each notification's full name and exits after the second.
  for (const auto& a : f.args()) argv.push_back(a);
  ChildProcess observer(argv, f.tmp.path() / "observe.err");
  ASSERT_EQ(observer.readLine(), "ready");
  ipc->sendChapterFlowPreviewRequest();
  EXPECT_EQ(observer.readLine(), "com.orvelle.Quillomark.chapterFlowRequest");
  ipc->sendApplyAutoCut();
  EXPECT_EQ(observer.readLine(), "com.orvelle.Quillomark.applyAutoCut");
  EXPECT_EQ(observer.wait(), 0);
  // The preview request wrote the preview flag into the shared store, where the helper's process
  // can read it.
  EXPECT_EQ(helper(f, {"get", "chapter.previewOnly"}).out, "true\n");
}

TEST(HelperStandin, WritesTypedKeysAndRefusesWhatItCannotRead) {
  SharedFolders f;
  struct Case {
    std::vector<std::string> set;
    std::string stored;
  };
  // Each stored value reads back in its JSON form; a double 3 reads back as 3.0, unlike an int.
  const Case cases[] = {
      {{"set", "k", "abc"}, "\"abc\""},
      {{"set", "k", "3", "--type", "int"}, "3"},
      {{"set", "k", "3", "--type", "double"}, "3.0"},
      {{"set", "k", "false", "--type", "bool"}, "false"},
      {{"set", "k", "[1, \"a\"]", "--type", "json"}, "[1, \"a\"]"},
  };
  for (const auto& c : cases) {
    auto r = helper(f, c.set);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(helper(f, {"get", "k"}).out, c.stored + "\n");
  }
  // A value that does not fit its type exits 1, while an unknown type such as float is a usage
  // error with exit 2.
  EXPECT_EQ(helper(f, {"set", "k", "3.5", "--type", "int"}).exit_code, 1);
  EXPECT_EQ(helper(f, {"set", "k", "x", "--type", "float"}).exit_code, 2);
  // Without --raw the helper checks the document and refuses one the panel could not decode,
  // exiting 1.
  EXPECT_EQ(helper(f, {"publish-state", "{\"kind\": \"idle\"}"}).exit_code, 1);
  EXPECT_EQ(helper(f, {"fly"}).exit_code, 2);
  EXPECT_EQ(helper(f, {"remove", "k"}).exit_code, 0);
  // Reading a removed key exits 1.
  EXPECT_EQ(helper(f, {"get", "k"}).exit_code, 1);
  auto dir = helper(f, {"container"});
  // The container is the app-group folder directly under the store root.
  EXPECT_EQ(dir.out, (f.storeRoot() / "group.com.orvelle.Quillomark").string() + "\n");
  // With no post arriving before the 0.2 s timeout, observe exits 1.
  EXPECT_EQ(helper(f, {"observe", "x", "--timeout", "0.2"}).exit_code, 1);
}

}  // namespace
}  // namespace quillomark::extension_tests
