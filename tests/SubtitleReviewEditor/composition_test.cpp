// The preview's compositions as plans, checked as numbers: the layered
// one (transform chain, fit, opacity keyframes, lanes) and the clip
// timeline (gaps, one look per file); every fault that makes a builder
// give nothing; the choice of source; and the editor without any preview.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "SubtitleReviewEditor/PreviewComposition.hpp"
#include "editor_test_support.hpp"

namespace quillomark::review_tests {
namespace {

using namespace platform;
using extension::choosePreviewItem;
using extension::makeLayeredPreviewItem;
using extension::makeTimelineClipsPreviewItem;

// A video file gets one picture track of the given size and rotation, plus a sound track unless
// sound is false.
MediaInfo videoFile(double length, Size size, double rotation = 0, bool sound = true) {
  MediaInfo info{length, {MediaTrackInfo{MediaKind::video, size, rotation}}};
  if (sound) info.tracks.push_back(MediaTrackInfo{MediaKind::audio, {}, 0});
  return info;
}
MediaInfo soundFile(double length) { return MediaInfo{length, {MediaTrackInfo{MediaKind::audio, {}, 0}}}; }

// Times in 60000ths and 6000ths of a second, matching the time scales the two builders use.
MediaTime at60k(std::int64_t v) { return MediaTime{v, 60000}; }
MediaTime at6k(std::int64_t v) { return MediaTime{v, 6000}; }

// One layer as a preview document gives it; scale and position are two-number arrays.
Json layer(const std::string& path, double offset, double srcStart, double dur, Json scale, Json position) {
  return Json{{"path", path}, {"offset", offset}, {"srcStart", srcStart}, {"dur", dur},
              {"scale", std::move(scale)}, {"position", std::move(position)}};
}

// A canvas of 1920 x 1080 for 10 s over /m/p.wav with four layers.
Json layeredReview() {
  Json doc = reviewOf({segment(0, 1, "가")});
  doc["wavPath"] = "/m/p.wav";
  // Layer a covers the whole 10 s canvas from 1 s of its file, at full scale, with no lane, so
  // lane 0.
  Json a = layer("/m/a.mov", 0, 1, 10, {1, 1}, {0, 0});
  // Layer b runs from 3 s to 5 s, half-sized, with position 50 raising it by half the canvas
  // height.
  Json b = layer("/m/b.mov", 3, 0.5, 2, {0.5, 0.5}, {0, 50});
  b["rotation"] = 90;
  b["lane"] = 2;
  // Layers c, d and e reuse a.mov, so the plan must still give each layer its own track.
  Json c = layer("/m/a.mov", 0, 0, 4, {1, 1}, {0, 0});
  c["lane"] = 1;
  Json d = layer("/m/a.mov", 0, 0, 4, {1, 1}, {0, 0});
  d["lane"] = 2.0;  // a whole number written as a fraction
  Json e = layer("/m/a.mov", 0, 0, 4, {1, 1}, {0, 0});
  e["lane"] = 1.5;  // not whole: lane 0
  doc["layeredPreview"] = Json{{"width", 1920}, {"height", 1080}, {"duration", 10}, {"frameDuration", 1.0 / 30},
                               {"layers", Json::array({a, b, c, d, e})}};
  return doc;
}

void describeLayeredMedia(TableMediaProbe& probe) {
  probe.set("/m/p.wav", soundFile(10));
  probe.set("/m/a.mov", videoFile(60, {1920, 1080}));
  // b's file has a 90-degree rotation, so its picture stands as 720 x 1280.
  probe.set("/m/b.mov", videoFile(60, {1280, 720}, 90));  // a portrait recording
}

void expectPoint(const MediaTransform& t, Point from, Point to) {
  const Point p = t.apply(from);
  EXPECT_NEAR(p.x, to.x, 1e-9) << from.x << "," << from.y;
  EXPECT_NEAR(p.y, to.y, 1e-9) << from.x << "," << from.y;
}

TEST(CompositionTest, LayeredPreviewPlan) {
  TableMediaProbe probe;
  describeLayeredMedia(probe);
  LoadedReview review(layeredReview());
  auto item = makeLayeredPreviewItem(*review, probe);
  ASSERT_TRUE(item && item->composition);
  const CompositionPlan& plan = *item->composition;

  // The sound: the WAV from 0 for the whole canvas; the layers' own sound
  // is not used.
  ASSERT_EQ(plan.tracks.size(), 6u);
  EXPECT_EQ(plan.tracks[0].kind, MediaKind::audio);
  ASSERT_EQ(plan.tracks[0].segments.size(), 1u);
  EXPECT_EQ(plan.tracks[0].segments[0],
            (CompositionSegment{"/m/p.wav", MediaTimeRange{at60k(0), at60k(600000)}, at60k(0)}));
  // Track 0 is the sound, and track i holds layer i-1 in document order, so track 2 is layer b.
  for (std::size_t i = 1; i < plan.tracks.size(); ++i) EXPECT_EQ(plan.tracks[i].kind, MediaKind::video);
  // Layer b: 2 s from 0.5 s of its file, at 3 s, all in 60000ths.
  EXPECT_EQ(plan.tracks[2].segments.at(0),
            (CompositionSegment{"/m/b.mov", MediaTimeRange{at60k(30000), at60k(120000)}, at60k(180000)}));

  ASSERT_TRUE(plan.videoComposition);
  const VideoComposition& video = *plan.videoComposition;
  EXPECT_EQ(video.renderSize, (Size{1920, 1080}));
  // A frame duration of 1/30 s is 2000 in 60000ths.
  EXPECT_EQ(video.frameDuration, at60k(2000));
  ASSERT_EQ(video.instructions.size(), 1u);
  // A single instruction spans the whole 10 s canvas.
  EXPECT_EQ(video.instructions[0].timeRange, (MediaTimeRange{at60k(0), at60k(600000)}));

  // Lanes 2, 2.0, 1, 0, 0: highest on top, equal lanes in document order.
  const auto& layers = video.instructions[0].layers;
  std::vector<std::int32_t> order;
  std::vector<std::int64_t> lanes;
  for (const auto& l : layers) {
    order.push_back(l.trackID);
    lanes.push_back(l.lane);
  }
  // Track IDs are document index plus 2 (a 2, b 3, c 4, d 5, e 6): b and d share lane 2 and keep
  // document order, then c with lane 1, then a and e with lane 0.
  EXPECT_EQ(order, (std::vector<std::int32_t>{3, 5, 4, 2, 6}));
  EXPECT_EQ(lanes, (std::vector<std::int64_t>{2, 2, 1, 0, 0}));

  // a: fitted exactly and centred, so the chain comes out as no change;
  // visible from the start until its end.
  const LayerInstruction& a = layers[3];
  expectPoint(a.transform, {0, 0}, {0, 0});
  expectPoint(a.transform, {1920, 1080}, {1920, 1080});
  // Opacity is 1 from the start and drops to 0 at the layer's end, 10 s.
  EXPECT_EQ(a.opacity, (std::vector<OpacityKeyframe>{{at60k(0), 1}, {at60k(600000), 0}}));

  // b: 1280 x 720 turned upright (720 x 1280), fit = min(1920/720,
  // 1080/1280) = 0.84375, times 0.5; turned a quarter counterclockwise;
  // moved up by half the canvas height, so its centre sits at the top edge.
  const LayerInstruction& b = layers[0];
  // Worked: b's scale is 0.84375 × 0.5 = 0.421875; its file centre (640, 360) lands on the canvas
  // centre (960, 540) moved up by 540, i.e. (960, 0).
  expectPoint(b.transform, {640, 360}, {960, 0});
  // Corner (0,0) lies (-640, -360) from the centre; times 0.421875 this is (-270, -151.875), so it
  // lands at (690, -151.875), and the two quarter turns leave no net turn at these points.
  expectPoint(b.transform, {0, 0}, {690, -151.875});
  expectPoint(b.transform, {1280, 0}, {1230, -151.875});
  // b is hidden until 3 s (180000), shown until its end at 3 + 2 = 5 s (300000), then hidden
  // again.
  EXPECT_EQ(b.opacity, (std::vector<OpacityKeyframe>{{at60k(0), 0}, {at60k(180000), 1}, {at60k(300000), 0}}));
  // Opacity changes in steps, not ramps: at 2.99 s it is still 0, not close to 1.
  EXPECT_EQ(b.opacityAt(2.99), 0);
  EXPECT_EQ(b.opacityAt(3.0), 1);
  EXPECT_EQ(b.opacityAt(5.0), 0);
}

TEST(CompositionTest, AnyFaultInTheLayeredPreviewGivesNothing) {
  struct Case {
    const char* name;
    std::function<void(Json&, TableMediaProbe&)> change;
    bool made;
  };
  auto lp = [](Json& d) -> Json& { return d["layeredPreview"]; };
  auto first = [lp](Json& d) -> Json& { return lp(d)["layers"][0]; };
  // The WAV may fall short of the canvas by less than one frame (1/30 s ≈ 0.033 s): 9.98 s passes,
  // but 9.9 s, 0.1 s short, fails.
  const Case cases[] = {
      {"as written", [](Json&, TableMediaProbe&) {}, true},
      {"a WAV shorter by less than a frame", [](Json&, TableMediaProbe& p) { p.set("/m/p.wav", soundFile(9.98)); }, true},
      {"no wavPath", [](Json& d, TableMediaProbe&) { d.erase("wavPath"); }, false},
      {"a WAV shorter by more than a frame", [](Json&, TableMediaProbe& p) { p.set("/m/p.wav", soundFile(9.9)); }, false},
      {"a WAV without sound", [](Json&, TableMediaProbe& p) { p.set("/m/p.wav", videoFile(10, {8, 8}, 0, false)); }, false},
      {"a missing WAV", [](Json&, TableMediaProbe& p) { p.remove("/m/p.wav"); }, false},
      {"scale of three numbers", [first](Json& d, TableMediaProbe&) { first(d)["scale"] = {1, 1, 1}; }, false},
      {"position as text", [first](Json& d, TableMediaProbe&) { first(d)["position"] = "0,0"; }, false},
      {"dur 0", [first](Json& d, TableMediaProbe&) { first(d)["dur"] = 0; }, false},
      {"no srcStart", [first](Json& d, TableMediaProbe&) { first(d).erase("srcStart"); }, false},
      {"a missing layer file", [](Json&, TableMediaProbe& p) { p.remove("/m/b.mov"); }, false},
      {"a layer file without picture", [](Json&, TableMediaProbe& p) { p.set("/m/b.mov", soundFile(60)); }, false},
      {"a picture of no size", [](Json&, TableMediaProbe& p) { p.set("/m/b.mov", videoFile(60, {0, 720})); }, false},
      {"no layers", [lp](Json& d, TableMediaProbe&) { lp(d)["layers"] = Json::array(); }, false},
      {"a layer that is no object", [lp](Json& d, TableMediaProbe&) { lp(d)["layers"].push_back(3); }, false},
      {"width 0", [lp](Json& d, TableMediaProbe&) { lp(d)["width"] = 0; }, false},
      {"frameDuration as text", [lp](Json& d, TableMediaProbe&) { lp(d)["frameDuration"] = "1/30"; }, false},
      {"layeredPreview not an object", [lp](Json& d, TableMediaProbe&) { lp(d) = Json::array(); }, false},
  };
  // Each case starts from a fresh document and probe, so exactly one fault is present at a time.
  for (const Case& c : cases) {
    TableMediaProbe probe;
    describeLayeredMedia(probe);
    Json doc = layeredReview();
    c.change(doc, probe);
    LoadedReview review(doc);
    EXPECT_EQ(makeLayeredPreviewItem(*review, probe).has_value(), c.made) << c.name;
  }
}

Json clipsReview(Json clips) {
  Json doc = reviewOf({segment(0, 1, "가")});
  doc["timelineClips"] = std::move(clips);
  return doc;
}

TEST(CompositionTest, ClipTimelinePlan) {
  TableMediaProbe probe;
  probe.set("/m/a.mov", videoFile(60, {1920, 1080}));
  probe.set("/m/w.wav", soundFile(10));
  // Worked cursor: the gap moves it to 2 s; a.mov adds 5 s (to 7 s); the gap with no dur adds
  // nothing; w.wav adds 3 s (to 10 s); the last clip adds 2 s (to 12 s).
  LoadedReview review(clipsReview({
      {{"gap", true}, {"dur", 2}},
      {{"path", "/m/a.mov"}, {"srcStart", 1}, {"dur", 5}},
      {{"gap", true}},  // no length: adds nothing
      {{"path", "/m/w.wav"}, {"srcStart", 0}, {"dur", 3}},
      {{"gap", false}, {"path", "/m/a.mov"}, {"srcStart", 10.5}, {"dur", 2}},
  }));
  auto item = makeTimelineClipsPreviewItem(*review, probe);
  ASSERT_TRUE(item && item->composition);
  const CompositionPlan& plan = *item->composition;
  // A clip timeline has no video composition: its tracks play as they stand.
  EXPECT_FALSE(plan.videoComposition);
  ASSERT_EQ(plan.tracks.size(), 2u);
  EXPECT_EQ(plan.tracks[0].kind, MediaKind::video);
  // Ranges are start and length: the first clip covers 1 s to 6 s of a.mov (6000 for 30000) and is
  // placed at 2 s (12000).
  EXPECT_EQ(plan.tracks[0].segments,
            (std::vector<CompositionSegment>{
                {"/m/a.mov", MediaTimeRange{at6k(6000), at6k(30000)}, at6k(12000)},
                {"/m/a.mov", MediaTimeRange{at6k(63000), at6k(12000)}, at6k(60000)},
            }));
  // The sound-only clip adds sound and still moves the cursor on.
  EXPECT_EQ(plan.tracks[1].segments,
            (std::vector<CompositionSegment>{
                {"/m/a.mov", MediaTimeRange{at6k(6000), at6k(30000)}, at6k(12000)},
                {"/m/w.wav", MediaTimeRange{at6k(0), at6k(18000)}, at6k(42000)},
                {"/m/a.mov", MediaTimeRange{at6k(63000), at6k(12000)}, at6k(60000)},
            }));
  EXPECT_EQ(plan.durationSeconds(), 12);
  // Both clips use a.mov, but the file is probed just once.
  EXPECT_EQ(probe.timesProbed("/m/a.mov"), 1u) << "one file, opened once";
}

TEST(CompositionTest, AnyFaultInTheClipTimelineGivesNothing) {
  const Json clip = {{"path", "/m/a.mov"}, {"srcStart", 0}, {"dur", 5}};
  struct Case {
    const char* name;
    Json clips;
  } const cases[] = {
      {"gaps only", Json::array({Json{{"gap", true}, {"dur", 2}}})},
      {"an empty object", Json::array({clip, Json::object()})},
      {"a missing file", Json::array({clip, Json{{"path", "/m/gone.mov"}, {"srcStart", 0}, {"dur", 1}}})},
      {"dur 0", Json::array({Json{{"path", "/m/a.mov"}, {"srcStart", 0}, {"dur", 0}}})},
      {"no srcStart", Json::array({Json{{"path", "/m/a.mov"}, {"dur", 1}}})},
      {"a start past the file's end", Json::array({Json{{"path", "/m/a.mov"}, {"srcStart", 60}, {"dur", 1}}})},
      {"no clips", Json::array()},
      {"not an array", Json::object()},
      {"an element that is no object", Json::array({clip, 7})},
  };
  for (const auto& c : cases) {
    TableMediaProbe probe;
    probe.set("/m/a.mov", videoFile(60, {1920, 1080}));
    LoadedReview review(clipsReview(c.clips));
    EXPECT_FALSE(makeTimelineClipsPreviewItem(*review, probe)) << c.name;
  }
}

TEST(CompositionTest, SourceSelection) {
  testkit::TempDir dir;
  const std::string movie = (dir / "movie.mov").string();
  const std::string wav = (dir / "project.wav").string();
  testkit::write_text(movie, "m");
  testkit::write_text(wav, "w");
  testkit::make_fifo(dir / "fifo.mov");
  const std::string fifo = (dir / "fifo.mov").string();
  const std::string missing = (dir / "missing.mov").string();

  // The expected order of preference: layered, then clips, then the media file, then the WAV, then
  // nothing.
  enum class Kind { layered, clips, media, wav, nothing };
  struct Case {
    const char* name;
    std::optional<std::string> mediaPath;
    std::optional<std::string> wavPath;
    bool layered, clips;
    Kind expected;
  } const cases[] = {
      {"both compositions and a media file", movie, wav, true, true, Kind::layered},
      {"the clip timeline over a media file", movie, wav, false, true, Kind::clips},
      {"the media file", movie, wav, false, false, Kind::media},
      {"a missing media file: the WAV", missing, wav, false, false, Kind::wav},
      {"a FIFO is no media file", fifo, wav, false, false, Kind::wav},
      {"the WAV alone", std::nullopt, wav, false, false, Kind::wav},
      {"layered without its WAV: the clips", movie, std::nullopt, true, true, Kind::clips},
      {"nothing readable", missing, missing, false, false, Kind::nothing},
      {"nothing at all", std::nullopt, std::nullopt, false, false, Kind::nothing},
  };
  for (const Case& c : cases) {
    TableMediaProbe probe;
    describeLayeredMedia(probe);
    probe.set(wav, soundFile(10));
    Json doc = layeredReview();
    doc.erase("wavPath");
    if (!c.layered) doc.erase("layeredPreview");
    if (c.mediaPath) doc["mediaPath"] = *c.mediaPath;
    if (c.wavPath) doc["wavPath"] = *c.wavPath;
    // The clip timeline, when wanted, is a single 4 s clip of a.mov.
    if (c.clips) doc["timelineClips"] = Json::array({Json{{"path", "/m/a.mov"}, {"srcStart", 0}, {"dur", 4}}});
    LoadedReview review(doc);
    auto item = choosePreviewItem(*review, &probe);
    Kind got = Kind::nothing;
    // A composition with a video composition is the layered kind; one without is the clip
    // timeline.
    if (item && item->composition) got = item->composition->videoComposition ? Kind::layered : Kind::clips;
    else if (item && item->file == movie) got = Kind::media;
    else if (item && item->file == wav) got = Kind::wav;
    EXPECT_EQ(got, c.expected) << c.name;
    if (item) {
      // Whatever source is chosen, the item asks for the "timeDomain" pitch algorithm.
      EXPECT_EQ(item->audioTimePitchAlgorithm, "timeDomain");
    }
  }
}

TEST(CompositionTest, WithoutAnyPreviewTheAreaFoldsToANotice) {
  EditorHarness h;
  // With no media, no WAV and no composition, the editor creates no player.
  auto& e = h.open(reviewOf({segment(0, 1, "가")}));
  EXPECT_FALSE(e.player());
  EXPECT_EQ(h.t.mediaPlayers.items.size(), 0u);
  const auto notice = views(e).playerContainer()->findAll([](const View& v) {
    auto* t = dynamic_cast<const TextField*>(&v);
    return t && t->stringValue == "프리뷰 사용 불가 — 텍스트 검수는 가능합니다";
  });
  ASSERT_EQ(notice.size(), 1u);
  std::vector<std::string> heights;
  for (const auto& c : views(e).playerContainer()->constraintsAffecting(LayoutAttribute::height))
    if (c->firstItem.lock() == views(e).playerContainer()) heights.push_back(c->describe());
  EXPECT_EQ(heights, (std::vector<std::string>{"NSView.height = 30"}));
  EXPECT_EQ(views(e).previewHeight(), nullptr) << "nothing ties the folded preview to the editor's height";
  EXPECT_TRUE(views(e).transportBar()->hidden);
  // The transport bar is hidden and its height constraint is set to 0.
  EXPECT_EQ(views(e).transportBar()->constraintsAffecting(LayoutAttribute::height)[0]->constant, 0);
  EXPECT_TRUE(views(e).overlayLabel()->hidden);
  // Text review goes on; playback beeps.
  const int beeps = h.app.beepCount();
  e.togglePlayback();
  // Playback with no player only beeps, once per attempt.
  EXPECT_EQ(h.app.beepCount(), beeps + 1);
}

TEST(CompositionTest, TheLengthOnceLoadedScalesTheSlider) {
  // NaN stands for a length the probe cannot give, since that file gets no probe entry.
  for (const double length : {42.5, std::nan("")}) {
    EditorHarness h;
    const auto file = h.container / "movie.mov";
    testkit::write_text(file, "m");
    if (std::isfinite(length)) h.t.mediaProbe.set(file.string(), videoFile(length, {64, 48}));
    Json doc = reviewOf({segment(0, 1, "가")});
    doc["mediaPath"] = file.string();
    auto& e = h.open(doc);
    ASSERT_TRUE(e.player());
    ASSERT_EQ(h.t.mediaPlayers.items.size(), 1u);
    EXPECT_EQ(h.t.mediaPlayers.items[0].file, file.string());
    // Until the item settles, the spinner runs and the slider keeps its default maximum of 1.
    EXPECT_TRUE(views(e).loadingSpinner()->isAnimating());
    EXPECT_EQ(views(e).slider()->maxValue, 1);
    h.settle();
    if (std::isfinite(length)) {
      // Once the length is known, the slider's maximum becomes 42.5 and the label shows it as
      // 00:42.5.
      EXPECT_EQ(views(e).slider()->maxValue, 42.5);
      EXPECT_EQ(views(e).timeLabel()->stringValue, "00:00.0 / 00:42.5");
    } else {
      EXPECT_EQ(views(e).slider()->maxValue, 1) << "an unknown length leaves the slider's range";
      EXPECT_EQ(views(e).timeLabel()->stringValue, "00:00.0 / 00:00.0");
    }
    // The first tick notes that the item is ready.
    h.t.queue.advance(0.1);
    // The first tick, 0.1 s later, marks the item ready and stops the spinner.
    EXPECT_FALSE(views(e).loadingSpinner()->isAnimating());
    // The tick shows the length the editor kept, not only the one it was told.
    EXPECT_EQ(views(e).timeLabel()->stringValue, std::isfinite(length) ? "00:00.0 / 00:42.5" : "00:00.0 / 00:00.0");
  }
}

}  // namespace
}  // namespace quillomark::review_tests
