// A 3-hour review (3,000 subtitles with word times) through the model:
// load (edited copy plus the unedited document for the identities), save,
// a search, repeated-speech detection and the heap that 100 undo steps
// hold; then the same review in an editor on the manual clock, playing at
// 1x, for the cost of the playhead tick and how often it moves the table's
// selection. Prints medians; the goals stand in the issue, not here.
//
//   subtitle_review_bench [work-folder]
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "SubtitleReviewEditor/SubtitleReviewEditorView.hpp"
#include "SubtitleReviewEditor/SubtitleReviewModel.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "platform/application.hpp"
#include "platform/layout_pass.hpp"
#include "platform/test_platform.hpp"
#include "platform/window.hpp"
#include "timing.hpp"

namespace bench = quillomark::bench;

namespace fs = std::filesystem;
using quillomark::core::Json;
using quillomark::extension::SubtitleReviewEditorView;
using quillomark::extension::SubtitleReviewModel;
namespace platform = quillomark::platform;

namespace {

constexpr int SEGMENTS = 3000;
constexpr double LENGTH_SEC = 3 * 3600.0;

const char* const WORDS[] = {"오늘",   "우리가", "이야기할", "내용은", "데이터",   "구조", "그리고",   "알고리즘",
                             "입니다", "여기서", "중요한",   "점은",   "바로",     "이것", "예를",     "들어",
                             "생각해", "보면",   "결국",     "Apple",  "시스템의", "성능", "개선하는", "방법"};

Json makeReview() {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> wordCount(5, 10), pick(0, sizeof WORDS / sizeof *WORDS - 1);
  Json doc = Json::object();
  doc["mediaPath"] = "/Volumes/촬영/강의 3시간.mov";
  doc["wavPath"] = "/tmp/quillomark/lecture.wav";
  doc["presplit"] = true;
  doc["segments"] = Json::array();
  const double step = LENGTH_SEC / SEGMENTS;
  for (int i = 0; i < SEGMENTS; ++i) {
    const double start = i * step, end = start + step * 0.9;
    std::vector<std::string> words;
    const int n = wordCount(rng);
    for (int k = 0; k < n; ++k) words.push_back(WORDS[pick(rng)]);
    if (i % 10 == 0) {  // a restart: "A B C, A B C D ..."
      std::vector<std::string> restart(words.begin(), words.begin() + 3);
      restart.back() += ",";
      words.insert(words.begin(), restart.begin(), restart.end());
    }
    std::string text;
    Json wordList = Json::array();
    const double wordStep = (end - start) / static_cast<double>(words.size());
    for (std::size_t k = 0; k < words.size(); ++k) {
      const std::string w = (k ? " " : "") + words[k];
      text += w;
      wordList.push_back({{"word", w},
                          {"start", start + wordStep * static_cast<double>(k)},
                          {"end", start + wordStep * static_cast<double>(k + 1)},
                          {"probability", 0.9}});
    }
    doc["segments"].push_back({{"id", i}, {"start", start}, {"end", end}, {"text", text}, {"words", wordList}});
  }
  return doc;
}

double heapMB() {
  const auto info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// 100 edits that each record one undo step; `kind` picks them all of one
// sort, or cycles through every sort when negative.
double undoHeapMB(const fs::path& review, const fs::path& edited, const quillomark::platform::Bundle& bundle,
                  int kind) {
  malloc_trim(0);
  const double before = heapMB();
  auto model = SubtitleReviewModel::loadReview(review, edited, bundle);
  const double loaded = heapMB();
  bool swapped = false;
  for (int step = 0; step < 100; ++step) {
    const std::int64_t row = (step * 29) % static_cast<std::int64_t>(model->rows().size() - 2);
    switch (kind >= 0 ? kind : step % 6) {
      case 0: model->setRowText(row, model->rows()[row].text + " 수정" + std::to_string(step)); break;
      case 1: model->splitRow(row, 4) || model->mergeWithNext(row); break;
      case 2: model->mergeWithNext(row); break;
      case 3: model->toggleMarker("표시", model->rows()[row].start + 0.1); break;
      case 4: model->deleteRowsWithMedia({row, row + 1}); break;
      case 5:
        swapped = !swapped;
        model->replaceAll(swapped ? "데이터" : "자료", swapped ? "자료" : "데이터");
        break;
    }
  }
  const double after = heapMB();
  std::printf("    %zu steps recorded, document %.1f MB, history %.1f MB\n", model->undoCount(), loaded - before,
              after - loaded);
  return after - loaded;
}

// ---- The playhead tick ----

constexpr double TICK_SECONDS = 0.1;
constexpr int TICKS = 18000;  // 30 minutes of playback

// Stands between the table and the editor and counts the selection
// changes the table announces (it announces only real changes), passing
// each on so the editor's own handling still runs.
class SelectionChangeCounter : public platform::TableViewDelegate {
 public:
  explicit SelectionChangeCounter(std::weak_ptr<SubtitleReviewEditorView> editor) : editor_(std::move(editor)) {}
  void tableViewSelectionDidChange(platform::TableView& table) override {
    ++changes;
    if (auto editor = editor_.lock()) editor->tableViewSelectionDidChange(table);
  }
  std::int64_t changes = 0;

 private:
  std::weak_ptr<SubtitleReviewEditorView> editor_;
};

// The row holding t (start <= t < end) found by bisection over the sorted,
// non-overlapping rows: the reference the editor's own choice is checked
// against.
std::int64_t referenceRowAt(const std::vector<SubtitleReviewModel::Row>& rows, double t) {
  auto after = std::upper_bound(rows.begin(), rows.end(), t,
                                [](double time, const SubtitleReviewModel::Row& r) { return time < r.start; });
  if (after == rows.begin()) return -1;
  const auto row = std::prev(after);
  return t < row->end ? static_cast<std::int64_t>(row - rows.begin()) : -1;
}

struct TickFigures {
  double medianMs = 0, p99Ms = 0, maxMs = 0, movingMedianMs = 0, stillP99Ms = 0, layoutMedianMs = 0;
  int ticksSeen = 0;
  std::int64_t selectionChanges = 0, rowChanges = 0;
};

double percentile(std::vector<double> times, double q) {
  std::sort(times.begin(), times.end());
  const auto at = static_cast<std::size_t>(std::ceil(q * static_cast<double>(times.size()))) - 1;
  return times[std::min(at, times.size() - 1)];
}

// An editor over the review, shown in a window with its table laid out,
// the preview player (the stand-in on the manual clock) put at `from` and
// playing at 1x; then TICKS turns of the clock, each firing one tick.
TickFigures playheadTicks(const fs::path& dir, Json doc, double from) {
  platform::TestPlatform t;
  platform::Application app;
  const fs::path media = dir / "preview.mov", review = dir / "subtitle_review_playback.json";
  quillomark::core::write_file_atomic(media, "stand-in media");
  t.mediaProbe.set(media.string(), platform::MediaInfo{LENGTH_SEC, {{platform::MediaKind::video, {1920, 1080}, 0}}});
  doc["mediaPath"] = media.string();
  quillomark::core::write_file_atomic(review, doc.dump());
  auto model = SubtitleReviewModel::loadReview(review, std::nullopt, t.bundle);
  if (!model) throw std::runtime_error("the review did not load");
  auto editor = SubtitleReviewEditorView::create({t.platform(), app}, std::move(model), [] {}, [] {});

  platform::Window window(platform::Rect{{100, 100}, {1200, 800}});
  auto root = std::make_shared<platform::View>();
  window.setContentView(root);
  editor->frame = root->bounds();
  root->addSubview(editor);
  platform::layoutSubtreeIfNeeded(*editor);
  t.queue.runPending();  // the length loads, the item becomes ready
  auto player = t.mediaPlayers.lastPlayer.lock();
  if (!player) throw std::runtime_error("the editor made no player");
  auto counter = std::make_shared<SelectionChangeCounter>(editor);
  editor->tableView()->delegate = counter;

  player->seekExact(from);
  t.queue.runPending();
  player->setRate(1);
  // Half a tick off the observer's beat, so that every turn of the clock
  // below fires exactly one tick; the first tick selects the row the
  // playback starts in and is not counted.
  t.queue.advance(TICK_SECONDS * 1.5);
  platform::layoutSubtreeIfNeeded(*editor);
  counter->changes = 0;

  const auto& rows = editor->model()->rows();
  std::int64_t lastRow = referenceRowAt(rows, player->currentTime());
  // The transport's slider, as the user sees it.
  platform::Slider& slider = *editor->descendantsOfType<platform::Slider>().at(0);
  double lastSlider = slider.doubleValue();
  TickFigures f;
  std::vector<double> tickTimes, layoutTimes, movingTimes, stillTimes;
  tickTimes.reserve(TICKS);
  layoutTimes.reserve(TICKS);
  for (int i = 0; i < TICKS; ++i) {
    const std::int64_t changesBefore = counter->changes;
    const auto t0 = std::chrono::steady_clock::now();
    t.queue.advance(TICK_SECONDS);
    const auto t1 = std::chrono::steady_clock::now();
    // The display pass between ticks, as a window's would run it: the
    // labels the tick rewrote are measured again and the table shows the
    // rows scrolled in. A tick that follows a laid-out editor pays for
    // marking it out of date again, so skipping this flatters the tick.
    platform::layoutSubtreeIfNeeded(*editor);
    const auto t2 = std::chrono::steady_clock::now();
    tickTimes.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    layoutTimes.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    (counter->changes != changesBefore ? movingTimes : stillTimes).push_back(tickTimes.back());
    // Each tick puts the slider on the playhead.
    if (slider.doubleValue() != lastSlider) ++f.ticksSeen;
    lastSlider = slider.doubleValue();
    // A gap between subtitles leaves the selection where it is.
    const std::int64_t row = referenceRowAt(rows, player->currentTime());
    if (row >= 0 && row != lastRow) {
      ++f.rowChanges;
      lastRow = row;
    }
    if (row >= 0 && editor->tableView()->selectedRow() != row)
      throw std::runtime_error("the selection is not on the row under the playhead");
  }
  f.medianMs = percentile(tickTimes, 0.5);
  f.p99Ms = percentile(tickTimes, 0.99);
  f.maxMs = percentile(tickTimes, 1.0);
  f.movingMedianMs = movingTimes.empty() ? 0 : percentile(movingTimes, 0.5);
  f.stillP99Ms = percentile(stillTimes, 0.99);
  f.layoutMedianMs = percentile(layoutTimes, 0.5);
  f.selectionChanges = counter->changes;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "subtitle_review_bench";
  fs::create_directories(dir);
  const fs::path review = dir / "subtitle_review.json", edited = dir / "subtitle_review_edited.json";
  const Json doc = makeReview();
  quillomark::core::write_file_atomic(review, doc.dump());
  quillomark::core::write_file_atomic(edited, doc.dump());
  quillomark::platform::Bundle bundle;
  std::printf("3-hour review: %d segments with word times, %.1f MB per document (edited copy + unedited)\n",
              SEGMENTS, static_cast<double>(fs::file_size(review)) / (1024.0 * 1024.0));

  // Each load starts without a model: dropping the previous one is not
  // part of loading.
  std::unique_ptr<SubtitleReviewModel> model;
  std::vector<double> loadTimes;
  for (int round = 0; round < 21; ++round) {
    model.reset();
    loadTimes.push_back(bench::median_ms(1, [&] { model = SubtitleReviewModel::loadReview(review, edited, bundle); }));
  }
  std::sort(loadTimes.begin(), loadTimes.end());
  const double loadMs = loadTimes[loadTimes.size() / 2];
  std::printf("load (both files):           %7.2f ms median of 21\n", loadMs);
  const double saveMs = bench::median_ms(21, [&] { model->saveReview(edited); });
  std::printf("save (atomic):               %7.2f ms median of 21\n", saveMs);

  double searchMs = 0;
  for (const char* query : {"데이터", "apple", "개선하는 방법", "없는말"}) {
    std::size_t matches = 0;
    const double ms = bench::median_ms(51, [&] { matches = model->findMatches(query).size(); });
    const double rowsMs = bench::median_ms(51, [&] { model->searchRows(query); });
    searchMs = std::max({searchMs, ms, rowsMs});
    std::printf("search \"%s\": %6zu matches, findMatches %5.2f ms, searchRows %5.2f ms\n", query, matches, ms,
                rowsMs);
  }

  std::int64_t markers = 0;
  const double repeatMs = bench::median_ms(21, [&] {
    model->undo();  // takes the markers of the previous round away again
    markers = model->addRepeatedSpeechMarkers();
  });
  std::printf("repeated-speech detection:   %7.2f ms median of 21 (%lld markers)\n", repeatMs,
              static_cast<long long>(markers));
  std::int64_t dirty = 0;
  const double dirtyMs = bench::median_ms(21, [&] { dirty = model->dirtyCount(); });
  std::printf("dirty count:                 %7.2f ms (%lld dirty)\n", dirtyMs, static_cast<long long>(dirty));
  model.reset();

  std::printf("100 undo steps, heap held by the history:\n");
  std::printf("  mixed edits (text, split, merge, marker, delete with media, replace all):\n");
  const double mixed = undoHeapMB(review, edited, bundle, -1);
  std::printf("  every step a replace-all over ~1/4 of the rows:\n");
  const double replaceAll = undoHeapMB(review, edited, bundle, 5);
  std::printf("  every step a split:\n");
  const double splits = undoHeapMB(review, edited, bundle, 1);

  // The last half hour: the rows are searched from the top, so this is
  // where a tick walks furthest (2,500 to 3,000 rows).
  std::printf("playhead tick over the last 30 minutes at 1x (%d ticks, one every %.0f ms), editor laid out in a "
              "window:\n",
              TICKS, TICK_SECONDS * 1000);
  const TickFigures tick = playheadTicks(dir, doc, LENGTH_SEC - 1800.5);
  const double intervalMs = TICK_SECONDS * 1000;
  std::printf("  tick median %.4f ms, p99 %.4f ms, max %.3f ms: %.3f%% / %.3f%% of the interval\n", tick.medianMs,
              tick.p99Ms, tick.maxMs, 100 * tick.medianMs / intervalMs, 100 * tick.p99Ms / intervalMs);
  std::printf("  ticks that move the selection %.4f ms median; the others %.4f ms p99\n", tick.movingMedianMs,
              tick.stillP99Ms);
  std::printf("  layout pass between ticks %.3f ms median (%.2f%% of the interval)\n", tick.layoutMedianMs,
              100 * tick.layoutMedianMs / intervalMs);
  std::printf("  %d ticks seen, %lld selection changes for %lld subtitle boundaries crossed%s\n", tick.ticksSeen,
              static_cast<long long>(tick.selectionChanges), static_cast<long long>(tick.rowChanges),
              tick.selectionChanges == tick.rowChanges ? " (equal)" : " (MISMATCH)");
  const bool tickSound = tick.ticksSeen == TICKS && tick.selectionChanges == tick.rowChanges;
  std::printf("summary: load %.1f ms, save %.1f ms, search <= %.2f ms, repeats %.1f ms, undo x100 %.1f / %.1f / %.1f MB, "
              "tick %.3f ms median / %.3f ms p99 (%.2f%% of 100 ms), %lld/%lld selection changes/boundaries\n",
              loadMs, saveMs, searchMs, repeatMs, mixed, replaceAll, splits, tick.medianMs, tick.p99Ms,
              100 * tick.p99Ms / intervalMs, static_cast<long long>(tick.selectionChanges),
              static_cast<long long>(tick.rowChanges));
  return tickSound ? 0 : 1;
}
