// A 3-hour review (3,000 subtitles with word times) through the model:
// load (edited copy plus the unedited document for the identities), save,
// a search, repeated-speech detection and the heap that 100 undo steps
// hold. Prints medians; the goals stand in the issue, not here.
//
//   subtitle_review_bench [work-folder]
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "SubtitleReviewEditor/SubtitleReviewModel.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"

namespace fs = std::filesystem;
using quillomark::core::Json;
using quillomark::extension::SubtitleReviewModel;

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

double medianMs(int rounds, const std::function<void()>& run) {
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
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
    loadTimes.push_back(medianMs(1, [&] { model = SubtitleReviewModel::loadReview(review, edited, bundle); }));
  }
  std::sort(loadTimes.begin(), loadTimes.end());
  const double loadMs = loadTimes[loadTimes.size() / 2];
  std::printf("load (both files):           %7.2f ms median of 21\n", loadMs);
  const double saveMs = medianMs(21, [&] { model->saveReview(edited); });
  std::printf("save (atomic):               %7.2f ms median of 21\n", saveMs);

  double searchMs = 0;
  for (const char* query : {"데이터", "apple", "개선하는 방법", "없는말"}) {
    std::size_t matches = 0;
    const double ms = medianMs(51, [&] { matches = model->findMatches(query).size(); });
    const double rowsMs = medianMs(51, [&] { model->searchRows(query); });
    searchMs = std::max({searchMs, ms, rowsMs});
    std::printf("search \"%s\": %6zu matches, findMatches %5.2f ms, searchRows %5.2f ms\n", query, matches, ms,
                rowsMs);
  }

  std::int64_t markers = 0;
  const double repeatMs = medianMs(21, [&] {
    model->undo();  // takes the markers of the previous round away again
    markers = model->addRepeatedSpeechMarkers();
  });
  std::printf("repeated-speech detection:   %7.2f ms median of 21 (%lld markers)\n", repeatMs,
              static_cast<long long>(markers));
  std::int64_t dirty = 0;
  const double dirtyMs = medianMs(21, [&] { dirty = model->dirtyCount(); });
  std::printf("dirty count:                 %7.2f ms (%lld dirty)\n", dirtyMs, static_cast<long long>(dirty));
  model.reset();

  std::printf("100 undo steps, heap held by the history:\n");
  std::printf("  mixed edits (text, split, merge, marker, delete with media, replace all):\n");
  const double mixed = undoHeapMB(review, edited, bundle, -1);
  std::printf("  every step a replace-all over ~1/4 of the rows:\n");
  const double replaceAll = undoHeapMB(review, edited, bundle, 5);
  std::printf("  every step a split:\n");
  const double splits = undoHeapMB(review, edited, bundle, 1);
  std::printf("summary: load %.1f ms, save %.1f ms, search <= %.2f ms, repeats %.1f ms, undo x100 %.1f / %.1f / %.1f MB\n",
              loadMs, saveMs, searchMs, repeatMs, mixed, replaceAll, splits);
  return 0;
}
