// Playback in the editor with the stand-in player on the manual clock: the
// shuttle's speeds, keyboard seeks that add up and clamp, the follow rule
// with its suspension and resumption, neighbouring subtitles, the slider,
// merges, ranged deletes and the jumps.
#include <gtest/gtest.h>

#include <cmath>

#include "editor_test_support.hpp"
#include "platform/layout_pass.hpp"

namespace quillomark::review_tests {
namespace {

using namespace platform;

// Twenty rows of 2 s, each followed by a 1 s gap: row i is [3i, 3i + 2).
Json twentyRows() {
  Json doc = reviewOf({});
  doc["segments"] = Json::array();
  for (int i = 0; i < 20; ++i)
    doc["segments"].push_back(segment(3.0 * i, 3.0 * i + 2, "줄 " + std::to_string(i)));
  return doc;
}

struct PlaybackBase {
  EditorHarness h;
  SubtitleReviewEditorView* e = nullptr;
  std::shared_ptr<StandInMediaPlayer> player;

  void open(Json doc, StandInCapabilities caps = {}) {
    const auto file = h.container / "movie.mov";
    testkit::write_text(file, "m");
    h.t.mediaProbe.set(file.string(), MediaInfo{60, {MediaTrackInfo{MediaKind::video, {64, 48}, 0}}});
    h.t.mediaPlayers.capabilities = caps;
    doc["mediaPath"] = file.string();
    e = &h.open(doc);
    h.showInWindow();
    h.settle();  // the length loads, the item becomes ready
    player = h.t.mediaPlayers.lastPlayer.lock();
    ASSERT_TRUE(player);
  }
  // Puts the paused playhead at `t` (a seek, completed).
  void at(double t) {
    player->seekExact(t);
    h.settle();
  }
  std::int64_t selected() const { return e->tableView()->selectedRow(); }
};

struct PlaybackFixture : PlaybackBase, ::testing::Test {};

TEST(PlaybackTest, ShuttleSpeeds) {
  struct Case {
    const char* keys;  // J, K, L, and ' ' for Space
    StandInCapabilities caps;
    std::vector<float> rates;
    int beeps;
  } const cases[] = {
      {"LLLL", {}, {1, 2, 4, 1}, 0},
      {"LLL", {true, true, false}, {1, 2, 1}, 0},
      {"JJJJ", {}, {-1, -2, -4, -1}, 0},
      {"JJ", {true, false, true}, {-1, -1}, 0},
      {"JL", {false, false, true}, {0, 1}, 1},
      {"LLJ", {}, {1, 2, -1}, 0},
      {"LL  ", {}, {1, 2, 0, 2}, 0},       // Space resumes at 2x
      {"LLK ", {}, {1, 2, 0, 1}, 0},       // K resets to 1x
      {"J  ", {}, {-1, 0, 1}, 0},          // reverse speeds are not remembered
  };
  for (const Case& c : cases) {
    PlaybackBase f;
    f.open(twentyRows(), c.caps);
    f.at(30);
    std::vector<float> rates;
    const int beeps = f.h.app.beepCount();
    for (const char* k = c.keys; *k; ++k) {
      switch (*k) {
        case 'J': f.e->shuttleReverse(); break;
        case 'K': f.e->shuttleStop(); break;
        case 'L': f.e->shuttleForward(); break;
        default: f.e->togglePlayback(); break;
      }
      rates.push_back(f.player->rate());
    }
    EXPECT_EQ(rates, c.rates) << c.keys;
    EXPECT_EQ(f.h.app.beepCount() - beeps, c.beeps) << c.keys;
  }
}

TEST_F(PlaybackFixture, TheRateLabelShowsTheSpeedPlayResumesWith) {
  open(twentyRows());
  e->shuttleForward();
  e->shuttleForward();
  h.t.queue.advance(0.1);
  EXPECT_EQ(views(e).rateLabel()->stringValue, "2×");
  e->togglePlayback();
  h.t.queue.advance(0.1);
  EXPECT_EQ(player->rate(), 0);
  EXPECT_EQ(views(e).rateLabel()->stringValue, "2×") << "paused: the speed Space resumes with";
  e->shuttleStop();
  EXPECT_EQ(views(e).rateLabel()->stringValue, "1×");
  at(30);
  e->shuttleReverse();
  e->shuttleReverse();
  h.t.queue.advance(0.1);
  EXPECT_EQ(views(e).rateLabel()->stringValue, "2×") << "backwards, the speed without its sign";
}

TEST_F(PlaybackFixture, KeySeeksAddUpWhileInFlight) {
  open(twentyRows());
  at(10);
  for (int i = 0; i < 5; ++i) e->seekBy(1);
  EXPECT_EQ(player->requestedSeeks().back(), 15);
  EXPECT_EQ(in(e).keySeekTarget, 15);
  EXPECT_EQ(in(e).pendingKeySeeks, 5);
  EXPECT_EQ(player->currentTime(), 10) << "no seek has landed yet";
  EXPECT_EQ(selected(), 5);
  // While they are in flight the tick leaves the selection alone.
  e->playheadTick(3.5);
  EXPECT_EQ(selected(), 5);
  h.settle();
  EXPECT_EQ(in(e).pendingKeySeeks, 0);
  EXPECT_FALSE(in(e).keySeekTarget);
  EXPECT_EQ(player->currentTime(), 15);
  // Then following resumes.
  e->playheadTick(3.5);
  EXPECT_EQ(selected(), 1);
}

TEST_F(PlaybackFixture, KeySeekTargetsClampAndChooseTheirRow) {
  open(twentyRows());
  struct Case {
    double from, by, target;
    std::int64_t row;
  } const cases[] = {
      {10, 1, 11, 4},          // the gap after row 3: the next row
      {2, -5, 0, 0},           // not below 0
      {50, 100, 60, 7},        // not past the end; no row there: the selection stays
      {11.96, 0, 11.96, 5},    // row 4 starts within 0.05 s: the one after it
      {58.5, 0.1, 58.6, 19},
  };
  for (const Case& c : cases) {
    at(c.from);
    e->selectRow(7);
    e->seekBy(c.by);
    EXPECT_NEAR(player->requestedSeeks().back(), c.target, 1.0 / 600) << c.from << " " << c.by;
    EXPECT_EQ(selected(), c.row) << c.from << " " << c.by;
    EXPECT_EQ(player->rate(), 0) << "seeking does not start playback";
    h.settle();
  }
  // Without a player nothing happens, not even a beep.
  in(e).player.reset();
  const int beeps = h.app.beepCount();
  e->seekBy(1);
  EXPECT_EQ(h.app.beepCount(), beeps);
}

TEST_F(PlaybackFixture, FollowingThePlayhead) {
  open(twentyRows());
  player->setRate(1);
  h.t.queue.advance(0.5);
  EXPECT_EQ(selected(), 0);
  EXPECT_EQ(views(e).overlayLabel()->stringValue, " 줄 0 ");
  EXPECT_FALSE(views(e).overlayLabel()->hidden);
  // In the gap the overlay goes and the selection stays.
  h.t.queue.advance(2.0);
  EXPECT_TRUE(views(e).overlayLabel()->hidden);
  EXPECT_EQ(selected(), 0);
  // Through the boundary to row 1.
  h.t.queue.advance(0.6);
  EXPECT_EQ(selected(), 1);
  EXPECT_EQ(views(e).overlayLabel()->stringValue, " 줄 1 ");

  // An open edit keeps the selection.
  e->beginEditing(1);
  h.t.queue.advance(3.0);
  EXPECT_EQ(selected(), 1);
  e->endEditing(false);
  h.t.queue.advance(0.1);
  EXPECT_EQ(selected(), 2);

  // A user scroll during playback suspends following and shows the pill.
  views(e).scrollView()->contentView()->scrollToPoint(Point{0, 300});
  EXPECT_TRUE(in(e).followSuspended);
  EXPECT_FALSE(views(e).followPill()->hidden);
  h.t.queue.advance(3.0);
  EXPECT_EQ(selected(), 2) << "frozen while suspended";
  // The pill scrolls back to the current subtitle; the next tick selects it.
  views(e).followPill()->performClick();
  EXPECT_FALSE(in(e).followSuspended);
  EXPECT_TRUE(views(e).followPill()->hidden);
  EXPECT_EQ(selected(), 2) << "the pill itself does not select";
  const std::int64_t now = static_cast<std::int64_t>(player->currentTime() / 3);
  const Rect visible = views(e).scrollView()->contentView()->documentVisibleRect();
  EXPECT_TRUE(visible.contains(Point{10, e->tableView()->rectOfRow(now).midY()}));
  h.t.queue.advance(0.1);
  EXPECT_EQ(selected(), now);

  // Scrolling while paused never suspends.
  player->pause();
  views(e).scrollView()->contentView()->scrollToPoint(Point{0, 0});
  EXPECT_FALSE(in(e).followSuspended);
  EXPECT_TRUE(views(e).followPill()->hidden);
}

TEST_F(PlaybackFixture, NeighbouringSubtitles) {
  open(twentyRows());
  struct Case {
    double t;
    bool next;
    std::int64_t row;  // -1: no move
  } const cases[] = {
      {9.1, false, 2},    // just after row 3 began: the one before it
      {9.3, false, 3},    // later: back to the start of row 3
      {0.1, false, -1},   // none before
      {11.9, true, 4},
      {11.96, true, 5},   // row 4 starts within 0.05 s: skipped
      {57.5, true, -1},   // none after
  };
  for (const Case& c : cases) {
    at(c.t);
    e->selectRow(10);
    const std::size_t seeks = player->requestedSeeks().size();
    c.next ? e->jumpToNextSubtitle() : e->jumpToPreviousSubtitle();
    if (c.row < 0) {
      EXPECT_EQ(selected(), 10) << c.t;
      EXPECT_EQ(player->requestedSeeks().size(), seeks) << c.t;
    } else {
      EXPECT_EQ(selected(), c.row) << c.t;
      EXPECT_EQ(player->requestedSeeks().back(), 3.0 * c.row) << c.t;
    }
  }
}

TEST_F(PlaybackFixture, SliderMuteAndPreviewClick) {
  open(twentyRows());
  e->tableView()->selectRowIndexes({}, false);
  views(e).slider()->setDoubleValue(30);
  e->sliderMoved();
  EXPECT_EQ(player->requestedSeeks().back(), 30);
  e->syncPlayhead(5);
  EXPECT_EQ(views(e).slider()->doubleValue(), 30) << "left where the user put it";
  h.settle();
  EXPECT_EQ(selected(), 0) << "the table takes the focus and a first row";
  EXPECT_EQ(h.window->firstResponder(), e->tableView().get());
  h.t.queue.advance(0.4);
  e->syncPlayhead(5);
  EXPECT_EQ(views(e).slider()->doubleValue(), 5);

  e->toggleMute();
  EXPECT_TRUE(player->isMuted());
  EXPECT_EQ(views(e).muteButton()->contentTintColor, Color::tertiaryLabelColor());
  e->toggleMute();
  EXPECT_FALSE(player->isMuted());

  e->togglePlayClicked();
  EXPECT_EQ(player->rate(), 1);
  e->previewClicked();
  EXPECT_EQ(player->rate(), 1) << "a click on the preview does not pause";
}

TEST_F(PlaybackFixture, MergesAndRangedDeletes) {
  open(twentyRows());
  const int beeps = h.app.beepCount();
  e->selectRow(0);
  e->mergeSelectedWithPrevious();
  e->selectRow(19);
  e->mergeSelectedWithNext();
  e->tableView()->selectRowIndexes({}, false);
  e->mergeSelectedWithNext();
  e->deleteSelectedRanges();
  EXPECT_EQ(h.app.beepCount(), beeps + 4);
  EXPECT_EQ(e->model()->rows().size(), 20u);

  e->selectRow(4);
  e->mergeSelectedWithPrevious();
  EXPECT_EQ(e->model()->rows().size(), 19u);
  EXPECT_EQ(selected(), 3);

  e->tableView()->selectRowIndexes({2, 3, 5}, false);
  e->deleteSelectedRanges();
  EXPECT_EQ(e->model()->rows().size(), 16u);
  EXPECT_EQ(selected(), 2);
  EXPECT_EQ(h.text(2), "줄 5") << "the row that took the first deleted row's place";
  EXPECT_EQ(views(e).noticeLabel()->stringValue, "자막+영상 구간 3개 삭제 (⌘Z 복구 · 자막만 지우려면 ⌥⌫)");
  EXPECT_EQ(e->model()->removedRanges().size(), 3u);

  // Deleting up to the end selects the last row left.
  e->tableView()->selectRowIndexes({14, 15}, false);
  e->deleteSelectedRanges();
  EXPECT_EQ(selected(), 13);
}

TEST_F(PlaybackFixture, JumpsToEdgesOutliersAndPages) {
  Json doc = twentyRows();
  doc["segments"][3]["end"] = 9.3;   // short
  doc["segments"][8]["text"] = "";   // empty
  open(doc);
  e->selectRow(5);
  e->jumpToEdge(false);
  EXPECT_EQ(selected(), 19);
  EXPECT_EQ(player->requestedSeeks().back(), 57);
  e->jumpToEdge(true);
  EXPECT_EQ(selected(), 0);

  struct Case {
    std::int64_t from;  // -1: no selection
    bool forward;
    std::int64_t to;
  } const outliers[] = {{0, true, 3}, {3, true, 8}, {8, true, 3}, {3, false, 8}, {9, false, 8}, {-1, false, 8},
                        {-1, true, 3}};
  for (const auto& c : outliers) {
    if (c.from < 0) e->tableView()->selectRowIndexes({}, false);
    else e->selectRow(c.from);
    e->jumpToOutlier(c.forward);
    EXPECT_EQ(selected(), c.to) << c.from << (c.forward ? " forward" : " backward");
    EXPECT_EQ(player->requestedSeeks().back(), 3.0 * c.to);
  }

  // 440 pt in sight: ten rows a page, nine rows a step.
  e->selectRow(0);
  in(e).keySeekTarget = 4.0;
  e->pageMove(1);
  EXPECT_EQ(selected(), 9);
  EXPECT_FALSE(in(e).keySeekTarget);
  e->pageMove(5);
  EXPECT_EQ(selected(), 19);
  e->pageMove(-1);
  EXPECT_EQ(selected(), 10);
  views(e).scrollView()->contentView()->frame.size.height = 60;
  e->pageMove(1);
  EXPECT_EQ(selected(), 11);
}

TEST_F(PlaybackFixture, NoOutliersBeeps) {
  open(twentyRows());
  const int beeps = h.app.beepCount();
  e->selectRow(4);
  e->jumpToOutlier(true);
  EXPECT_EQ(h.app.beepCount(), beeps + 1);
  EXPECT_EQ(selected(), 4);
}

}  // namespace
}  // namespace quillomark::review_tests
