// The answer line shows no text reversed: a path or a clip's name holding a
// bidirectional control (a folder named with U+202E reverses the rest of
// the line in a terminal) or DEL carries it as a JSON escape, as the status
// lines of every tool escape it, and a JSON reader reads back the very
// path or name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.hpp"
#include "testkit.hpp"
#include "timeline_kit.hpp"

namespace quillomark::audio_synth {
namespace {

namespace fs = std::filesystem;

class AudioSynthAnswer : public testkit::ToolTest {
 protected:
  void SetUp() override { kit::generate_wav(file("tone.wav"), "0.25*sin(2*PI*440*t)", 48000, 1); }
  std::string asset() const { return kit::audio_asset("r2", file("tone.wav")); }
};

// Each control as UTF-8 and as the answer escapes it.
struct Control {
  const char* raw;
  const char* escaped;
};
const Control CONTROLS[] = {
    {"\u202e", "\\u202e"}, {"\u202a", "\\u202a"}, {"\u2066", "\\u2066"}, {"\u2069", "\\u2069"},
    {"\u200e", "\\u200e"}, {"\u200f", "\\u200f"}, {"\u061c", "\\u061c"}, {"\x7f", "\\u007f"},
};

TEST_F(AudioSynthAnswer, AnOutputPathCarriesNoRawDirectionControl) {
  testkit::write_text(file("timeline.fcpxml"),
                      kit::timeline(asset(), R"(<asset-clip ref="r2" name="talk" offset="0s" duration="1s"/>)"));
  // One folder named with every control, each between two letters.
  std::string raw = "mix";
  std::string escaped = "mix";
  for (const Control& c : CONTROLS) {
    raw += std::string(c.raw) + "x";
    escaped += std::string(c.escaped) + "x";
  }
  fs::create_directory(file(raw));
  const fs::path output = file(raw) / "take 1.wav";
  const core::ProcessResult r = run("audio_synth", {file("timeline.fcpxml").string(), output.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const Control& c : CONTROLS) EXPECT_EQ(r.out.find(c.raw), std::string::npos) << c.escaped << " " << r.out;
  EXPECT_NE(r.out.find("/" + escaped + "/take 1.wav\"}\n"), std::string::npos) << r.out;
  EXPECT_EQ(core::parse_json(r.out).at("out"), output.string());
  EXPECT_TRUE(fs::is_regular_file(output));
}

TEST_F(AudioSynthAnswer, AFallbackReasonCarriesNoRawDirectionControl) {
  for (const Control& c : CONTROLS) {
    SCOPED_TRACE(c.escaped);
    // A clip's name with the character as a character reference.
    const std::string name = std::string("a&#x") + (c.escaped + 2) + ";b";
    testkit::write_text(file("refused.fcpxml"),
                        kit::timeline(asset(), "<asset-clip ref=\"r2\" name=\"" + name +
                                                   "\" offset=\"0s\" duration=\"1s\"><conform-rate "
                                                   "srcFrameRate=\"25\"/></asset-clip>"));
    const core::ProcessResult r = run("audio_synth", {file("refused.fcpxml").string(), file("mix.wav").string()});
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_EQ(r.out, std::string("{\"fallback\": true, \"reason\": \"conform 활성 클립: a") + c.escaped + "b\"}\n");
    EXPECT_EQ(core::parse_json(r.out).at("reason"), std::string("conform 활성 클립: a") + c.raw + "b");
  }
}

}  // namespace
}  // namespace quillomark::audio_synth
