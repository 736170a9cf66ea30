// silence_detect, then combined_analyzer, on generated Korean speech with a
// hand-made transcript: no spoken part of a subtitle may be cut away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "combined_analyzer/levels.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"
#include "testkit.hpp"

namespace ca = quillomark::combined_analyzer;
namespace tk = quillomark::testkit;
namespace fs = std::filesystem;
using quillomark::core::Json;

namespace {

struct Clip {
  const char* text;
  double pause_after;  // seconds of background after the clip
  bool transcribed;
};

// The recording at `wav`: one that cannot be read stops the test, which
// has nothing to measure without it.
void read_clip(const fs::path& wav, ca::RecordingRead& r) {
  r = ca::read_recording(wav.string());
  ASSERT_TRUE(r.samples) << wav << ": " << r.error;
}

// First and last sample clearly above the background, in seconds.
std::pair<double, double> voiced_extent(const ca::RecordingRead& r) {
  const ca::Samples& s = *r.samples;
  std::size_t first = s.size(), last = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (std::fabs(s.at(i)) > 0.02) {
      first = std::min(first, i);
      last = i;
    }
  }
  return {double(first) / r.sr, double(last + 1) / r.sr};
}

double length_of(const ca::RecordingRead& r) { return double(r.samples->size()) / r.sr; }

TEST(EndToEnd, SubtitledSpeechStaysInsideKeptChunks) {
  if (!fs::exists(tk::bin_path("silence_detect"))) GTEST_SKIP() << "silence_detect is not built";
  if (!quillomark::core::which("espeak-ng")) GTEST_SKIP() << "espeak-ng is not installed";
  tk::TempDir dir;
  const Clip clips[] = {
      {"안녕하세요 오늘은 날씨가 정말 좋습니다", 1.5, true},
      {"잠깐만요", 1.5, false},  // voice without a subtitle
      {"그럼 다음 주제로 넘어가 보겠습니다", 2.0, true},
  };

  // The clips one after another over a quiet background, as the editor
  // exports it: 48 kHz stereo 16-bit.
  std::vector<std::string> args;
  std::string filter;
  double offset = 0.0;
  Json segments = Json::array();
  std::vector<std::pair<double, double>> untranscribed;
  int n = 0;
  for (const Clip& c : clips) {
    const fs::path wav = dir / ("clip" + std::to_string(n) + ".wav");
    auto r = tk::speak(wav, c.text);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ca::RecordingRead clip;
    ASSERT_NO_FATAL_FAILURE(read_clip(wav, clip));
    auto [v0, v1] = voiced_extent(clip);
    if (c.transcribed) {
      // Hand-made timing: the voiced stretch, words spread evenly over it.
      Json seg = {{"start", offset + v0}, {"end", offset + v1}, {"text", c.text}, {"words", Json::array()}};
      std::vector<std::string> words;
      std::string w;
      for (char ch : std::string(c.text) + " ") {
        if (ch == ' ') {
          if (!w.empty()) words.push_back(w);
          w.clear();
        } else {
          w += ch;
        }
      }
      const double step = (v1 - v0) / double(words.size());
      for (std::size_t i = 0; i < words.size(); ++i)
        seg["words"].push_back({{"word", " " + words[i]}, {"start", offset + v0 + step * double(i)},
                                {"end", offset + v0 + step * double(i + 1)}});
      segments.push_back(seg);
    } else {
      untranscribed.push_back({offset + v0, offset + v1});
    }
    args.insert(args.end(), {"-i", wav.string()});
    filter += "[" + std::to_string(n) + ":a]aresample=48000,apad=pad_dur=" + std::to_string(c.pause_after) +
              "[c" + std::to_string(n) + "];";
    offset += length_of(clip) + c.pause_after;
    ++n;
  }
  for (int i = 0; i < n; ++i) filter += "[c" + std::to_string(i) + "]";
  filter += "concat=n=" + std::to_string(n) + ":v=0:a=1[speech];";
  filter += "anoisesrc=color=white:amplitude=0.001:seed=3:sample_rate=48000[noise];";
  filter += "[speech][noise]amix=inputs=2:duration=first:normalize=0,"
            "aformat=sample_fmts=s16:channel_layouts=stereo[out]";
  const fs::path rec = dir / "export.wav";
  args.insert(args.end(), {"-filter_complex", filter, "-map", "[out]", "-ar", "48000", "-c:a", "pcm_s16le",
                           rec.string()});
  tk::ffmpeg(args);

  const fs::path transcript = dir / "transcript.json";
  tk::write_text(transcript, quillomark::core::dump_json(Json{{"audio_path", rec.string()}, {"segments", segments}}));

  const fs::path silences = dir / "silences.json";
  auto sd = tk::run_tool("silence_detect", {"--audio", rec.string(), "--output", silences.string()});
  ASSERT_EQ(sd.exit_code, 0) << sd.err;

  const fs::path out = dir / "smartcut.json";
  auto r = tk::run_tool("combined_analyzer",
                        {"--whisper", transcript.string(), "--auditok", silences.string(), "--out", out.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const Json doc = quillomark::core::read_json_file(out);
  EXPECT_EQ(doc["analysis_type"], "smart_cut");
  EXPECT_EQ(doc["audio_path"], rec.string());
  // The level guards measured the export itself.
  EXPECT_NE(r.err.find("[combined] 노이즈 플로어 "), std::string::npos) << r.err;

  // Union of the kept chunks; every subtitle's speech must lie inside it.
  std::vector<std::pair<double, double>> kept;
  for (const Json& c : doc["chunks"]) kept.push_back({c["start"].get<double>(), c["end"].get<double>()});
  std::sort(kept.begin(), kept.end());
  auto covered = [&](double s, double e) {
    double at = s;
    for (const auto& [ks, ke] : kept) {
      if (ks > at + 0.001) break;
      at = std::max(at, ke);
    }
    return at + 0.001 >= e;
  };
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const double s = segments[i]["start"].get<double>(), e = segments[i]["end"].get<double>();
    EXPECT_TRUE(covered(s, e)) << "segment " << i << " [" << s << ", " << e << "] is cut\n" << doc.dump(1);
    bool carries = false;
    for (const Json& c : doc["chunks"]) carries = carries || c["whisper_segment_idx"] == int(i);
    EXPECT_TRUE(carries) << "no chunk carries segment " << i;
  }
  // The untranscribed words are loud enough to be kept as voice.
  for (const auto& [s, e] : untranscribed) {
    bool kept_voice = false;
    for (const Json& c : doc["chunks"])
      kept_voice = kept_voice || (c["whisper_segment_idx"] == -1 && c["start"].get<double>() < e &&
                                  c["end"].get<double>() > s);
    EXPECT_TRUE(kept_voice) << "voice at [" << s << ", " << e << "] was dropped";
  }
  // Something was cut: the pauses.
  EXPECT_LT(doc["total_keep_sec"].get<double>(), offset - 2.0);
}

}  // namespace
