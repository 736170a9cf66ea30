// Subtitles follow the speech: a twenty-minute generated lecture (three
// clips of one recording at 29.97 fps from timecode one hour) cut by its
// Smart Cut analysis in a unified run. Every title must start where its
// speech starts on the cut picture, give or take the frame and start grids,
// all the way along.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>

#include "core/json.hpp"
#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
namespace {

using testkit::ToolTest;

constexpr long long CLIP_FRAMES = 12000;  // 400.4 s each
constexpr long long TC_FRAMES = 108000;   // 01:00:00:00

std::string ft(long long frames) { return frames == 0 ? "0s" : std::to_string(frames * 1001) + "/30000s"; }

std::string lecture_timeline() {
  std::ostringstream x;
  x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n<fcpxml version=\"1.11\">\n<resources>\n"
    << "<format id=\"r1\" name=\"FFVideoFormat1080p2997\" frameDuration=\"1001/30000s\" width=\"1920\" height=\"1080\"/>\n"
    << "<asset id=\"r2\" name=\"lecture\" uid=\"LECTURE\" start=\"0s\" duration=\"" << ft(3 * CLIP_FRAMES)
    << "\" hasVideo=\"1\" format=\"r1\" hasAudio=\"1\"><media-rep kind=\"original-media\" "
       "src=\"file:///Volumes/Media/lecture.mov\"/></asset>\n</resources>\n"
    << "<library><event name=\"Lectures\"><project name=\"Long Lecture\">\n<sequence format=\"r1\" duration=\""
    << ft(3 * CLIP_FRAMES) << "\" tcStart=\"" << ft(TC_FRAMES) << "\" tcFormat=\"NDF\">\n<spine>\n";
  // Bladed twice: each clip shows the recording at its own place.
  for (int k = 0; k < 3; ++k)
    x << "<asset-clip ref=\"r2\" offset=\"" << ft(TC_FRAMES + k * CLIP_FRAMES) << "\" name=\"lecture\" start=\""
      << ft(k * CLIP_FRAMES) << "\" duration=\"" << ft(CLIP_FRAMES) << "\" format=\"r1\"/>\n";
  x << "</spine>\n</sequence>\n</project></event></library>\n</fcpxml>\n";
  return x.str();
}

// A small deterministic generator: the same lecture on every run.
struct Lcg {
  std::uint64_t s = 20251214;
  double next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(s >> 11) / 9007199254740992.0;
  }
};

// The sentences of the lecture, and its Smart Cut: each sentence padded by
// 0.1 s, a breath before some sentences that follow a long pause, and voice
// without words in some long pauses.
struct Lecture {
  std::vector<Sentence> sentences;
  std::vector<Range> chunks;
  int after_voice = 0;  // sentences whose chunk follows a chunk of voice without words
};

Lecture make_lecture() {
  static const std::vector<std::string> WORDS = {"오늘은", "데이터", "구조를", "살펴보겠습니다", "먼저", "배열과",
                                                 "연결", "리스트의", "차이를", "생각해", "봅시다", "그러니까",
                                                 "메모리", "접근", "시간이", "중요합니다", "예를", "들어"};
  Lecture lec;
  Lcg rng;
  double t = 0.7;
  double prev_end = 0.0;
  const double end_sec = 3 * CLIP_FRAMES * 1001.0 / 30000.0 - 3.0;
  for (int i = 0; t < end_sec - 12.0; ++i) {
    Sentence s;
    const int n_words = 3 + static_cast<int>(rng.next() * 7) + (i % 7 == 0 ? 10 : 0);
    double w = t;
    for (int k = 0; k < n_words; ++k) {
      const std::string& word = WORDS[static_cast<std::size_t>(rng.next() * WORDS.size()) % WORDS.size()];
      const double len = 0.25 + rng.next() * 0.45;
      s.words.emplace_back(" " + word, w, w + len);
      s.text += (k ? " " : "") + word;
      w += len + 0.04 + rng.next() * 0.12;
    }
    s.start = t;
    s.end = std::get<2>(s.words.back());
    const double gap_before = t - prev_end;
    // A breath that follows a cut and runs into the sentence.
    if (i > 0 && gap_before > 1.2 && i % 3 == 0) {
      lec.chunks.push_back({s.start - 0.45, s.start - 0.1, "", -1});
    }
    if (!lec.chunks.empty() && lec.chunks.back().whisper_segment_idx == -1) ++lec.after_voice;
    lec.chunks.push_back({std::max(s.start - 0.1, lec.chunks.empty() ? 0.0 : lec.chunks.back().end), s.end + 0.1,
                          s.text, static_cast<long long>(i)});
    const double gap = 0.25 + rng.next() * 2.6;
    if (gap > 2.0) lec.chunks.push_back({s.end + gap / 2 - 0.15, s.end + gap / 2 + 0.15, "", -1});
    prev_end = s.end;
    lec.sentences.push_back(std::move(s));
    t = prev_end + gap;
  }
  return lec;
}

class SpeechFollow : public ToolTest {};

TEST_F(SpeechFollow, TitlesStartWithTheirSpeechOnTheCutPicture) {
  const Lecture lec = make_lecture();
  ASSERT_GT(lec.sentences.size(), 150u);
  const fs::path source = file("lecture.fcpxml");
  testkit::write_text(source, lecture_timeline());
  ASSERT_EQ(testkit::fcpxml_dtd_errors(source, "1.11"), "");
  const fs::path transcript = file("transcript.json");
  write_transcript(transcript, lec.sentences);
  const fs::path analysis = file("smartcut.json");
  write_analysis(analysis, "smart_cut", lec.chunks);
  install_title_template(home());

  // The events, exactly as the run splits them.
  const fs::path preview = file("preview.json");
  const ToolRun split = run_injector({"--source-xml", source.string(), "--output-xml", file("unused").string(),
                                      "--split-preview-out", preview.string(), "--subtitles-json", transcript.string()});
  ASSERT_EQ(split.result.exit_code, 0) << split.result.err;
  const core::Json events = core::read_json_file(preview).at("segments");
  ASSERT_GT(events.size(), lec.sentences.size());

  const fs::path out = file("cut.fcpxml");
  const ToolRun r = run_injector({"--source-xml", source.string(), "--output-xml", out.string(), "--mode", "unified",
                                  "--apply-silence-cut", "--inject-subtitles", "--analysis-json", analysis.string(),
                                  "--subtitles-json", transcript.string()},
                                 home());
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  expect_selfcheck_pass(r);
  expect_editor_ready(out, source, "Long Lecture", "quillomark");

  const Timeline after(out);
  // The recording's time is each original clip's own time, so a piece shows
  // [start, start + duration) of the recording from its offset on.
  struct Piece {
    double start, end, at;  // recording seconds; where it begins on the cut timeline
  };
  std::vector<Piece> pieces;
  for (xmlNode* clip : after.clips()) {
    const double start = t(attr(clip, "start")).to_double();
    pieces.push_back({start, start + t(attr(clip, "duration")).to_double(),
                      (t(attr(clip, "offset")) - after.tc_start).to_double()});
  }
  auto on_cut = [&](double speech) -> std::optional<double> {
    for (const Piece& p : pieces)
      if (p.start <= speech + 1e-9 && speech < p.end) return p.at + std::max(0.0, speech - p.start);
    return std::nullopt;
  };
  auto at_cut_head = [&](double at) {
    for (const Piece& p : pieces)
      if (std::fabs(p.at - at) < 1e-6) return true;
    return false;
  };

  const std::vector<Timeline::Title> titles = after.titles();
  ASSERT_EQ(titles.size(), events.size());
  const double frame = after.frame.to_double();
  int snapped = 0;
  std::vector<double> offsets;  // title start minus speech start on the cut picture
  for (std::size_t k = 0; k < titles.size(); ++k) {
    const core::Json& ev = events[k];
    SCOPED_TRACE("event " + std::to_string(k) + " at " + std::to_string(ev.at("start").get<double>()));
    EXPECT_EQ(titles[k].text, ev.at("text").get<std::string>());
    const std::optional<double> speech = on_cut(ev.at("start").get<double>());
    ASSERT_TRUE(speech) << "speech cut away";
    const double start = titles[k].start.to_double();
    EXPECT_LE(start, *speech + frame + 1e-9);
    if (start < *speech - 0.2 - frame - 1e-9) {
      // Only a start pulled back to the head of a cut may be earlier.
      EXPECT_TRUE(at_cut_head(start)) << start << " vs speech " << *speech;
      ++snapped;
    } else {
      offsets.push_back(start - *speech);
    }
  }
  EXPECT_GT(snapped, 0);
  EXPECT_LE(snapped, lec.after_voice);
  // No drift: the last titles sit as close to their speech as the first.
  ASSERT_GT(offsets.size(), 100u);
  const std::size_t tenth = offsets.size() / 10;
  double head = 0.0, tail = 0.0;
  for (std::size_t i = 0; i < tenth; ++i) {
    head += offsets[i];
    tail += offsets[offsets.size() - 1 - i];
  }
  EXPECT_LT(std::fabs(head - tail) / static_cast<double>(tenth), frame);
}

}  // namespace
}  // namespace quillomark::fcpxml_injector::tooltest
