// panel_state_bench: how fast the panel turns a published work state into
// its card, and whether a minute of 100 states a second (simulated on the
// manual clock) keeps its memory flat and ends on the last state.
//
// Each update is what the helper's stateUpdate costs the panel: the
// document read from the shared store and decoded, the card state mapped,
// the old card torn down and the new one built.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/numbers.hpp"
#include "panel/ExtensionUIState.hpp"
#include "panel/QuillomarkExtensionViewController.hpp"
#include "platform/test_platform.hpp"
#include "settings/Env.hpp"

namespace {

using namespace quillomark;
using Clock = std::chrono::steady_clock;

// The panel logs a few lines per state; a minute of states would fill a
// recording log, so this one only counts.
class CountingLog : public platform::Log {
 public:
  void print(std::string_view) override { ++lines; }
  void systemLog(std::string_view) override { ++lines; }
  std::atomic<long> lines{0};
};

long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::string state(const std::string& kind, double progress, const std::string& extra = "") {
  std::string s = R"({"kind": ")" + kind + R"(", "phase": "음성 인식", "progress": )" + core::format_float(progress) +
                  R"(, "message": "청크 인식 중", "forceIdle": false, "canReReview": true)";
  if (!extra.empty()) s += ", " + extra;
  return s + "}";
}

// The states of one job, in the order the helper publishes them; the
// progress of the running stages moves with `i`.
std::string jobState(long i) {
  const double p = static_cast<double>(i % 100) / 100;
  switch ((i / 100) % 8) {
    case 0: return state("idle", 0, R"("chapterCount": 2)");
    case 1: return state("analyzing", p);
    case 2: return state("analysisComplete", 1, R"("analysisKind": "smart", "segmentCount": 42, "cutCount": 17)");
    case 3: return state("applying", p, R"("applyKind": "subtitles")");
    case 4: return state("applied", 1, R"("applyKind": "chapters", "projectName": "p", "workDurationSec": 75.2)");
    case 5: return state("reviewStage1", 1, R"("markerCount": 9, "projectName": "p")");
    case 6: return state("error", 0, R"("errorDetail": "exit 1")");
    default: return state("subtitleReview", 0, R"("segmentCount": 120)");
  }
}

struct Panel {
  platform::MemorySharedStore store;
  platform::LocalNotificationCenter notifications;
  platform::ManualMainQueue queue;
  CountingLog log;
  platform::ScriptedAlerts alerts{queue};
  platform::FakeWorkspace workspace{queue};
  platform::Bundle bundle;
  platform::Screen screen{platform::Rect{{0, 0}, {1440, 900}}};
  platform::Symbols symbols;
  platform::Application application;
  platform::ScriptedSavePanels savePanels{queue};
  std::shared_ptr<platform::UserDefaults> d;
  std::shared_ptr<extension::QuillomarkExtensionViewController> vc;

  explicit Panel(const platform::Bundle& b) : bundle(b) {
    d = store.openSuite(extension::Env::appGroupID);
    d->setString("ext.window.lastContentSize", "{1267, 792}");
    workspace.launch(std::string(extension::Env::helperBundleIdentifier()));
    vc = extension::QuillomarkExtensionViewController::create(
        platform::Platform{store, notifications, queue, log, alerts, workspace, bundle, screen, symbols, application, savePanels});
    vc->view();
    queue.runPending();
  }
  void publish(const std::string& json) {
    d->setString("shared_extension_state_json", json);
    notifications.deliver("com.orvelle.Quillomark.stateUpdate");
    queue.runPending();
  }
};

double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  const platform::Bundle bundle = argc > 1 ? platform::Bundle::load(argv[1]) : platform::Bundle();
  bool ok = true;

  // 1. One published state -> its card, per kind.
  {
    Panel panel(bundle);
    std::printf("state -> card (publish, decode, map, tear down, build), 300 runs each:\n");
    for (int kind = 0; kind < 8; ++kind) {
      std::vector<double> ms;
      for (int run = 0; run < 300; ++run) {
        const std::string json = jobState(kind * 100 + run % 100);
        const auto t0 = Clock::now();
        panel.publish(json);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      }
      const double worst = *std::max_element(ms.begin(), ms.end());
      std::printf("  %-40s median %.3f ms  p99 %.3f ms  max %.3f ms\n", panel.vc->uiState().description().c_str(),
                  percentile(ms, 0.5), percentile(ms, 0.99), worst);
      if (percentile(ms, 0.99) > 5) ok = false;
    }
  }

  // 2. 100 states a second for a minute on the manual clock.
  {
    Panel panel(bundle);
    const long updates = 60 * 100;
    std::vector<long> rss;
    std::string last;
    const auto t0 = Clock::now();
    for (long i = 0; i < updates; ++i) {
      last = jobState(i);
      panel.publish(last);
      panel.queue.advance(0.01);
      if (i % 1000 == 999) rss.push_back(residentKiB());
    }
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const auto expected = extension::uiStateForPublishedState(*extension::decodeExtensionViewState(last), bundle);
    const bool endsOnLast =
        panel.vc->uiState() == expected && panel.vc->outlet("cardContainer")->subviews().size() == 1;
    std::printf("\n%ld states at 100 a second (60 s on the manual clock), %.2f s of real time\n", updates, wall);
    std::printf("  resident memory every 10 simulated seconds (KiB):");
    for (long r : rss) std::printf(" %ld", r);
    const long growth = rss.back() - rss.front();
    std::printf("\n  growth from 10 s to 60 s: %ld KiB, from 20 s: %ld KiB\n", growth, rss.back() - rss[1]);
    std::printf("  live timers at the end: %zu, queued blocks: %zu\n", panel.queue.activeTimers(),
                panel.queue.pendingBlocks());
    std::printf("  ends on the last published state (%s): %s\n", panel.vc->uiState().description().c_str(),
                endsOnLast ? "yes" : "NO");
    if (!endsOnLast || growth > 512) ok = false;
  }

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("\npeak memory: %ld KiB\n", usage.ru_maxrss);
  std::printf("goals (a card in 5 ms at p99; flat memory; the last state shown): %s\n", ok ? "met" : "NOT met");
  return ok ? 0 : 1;
}
