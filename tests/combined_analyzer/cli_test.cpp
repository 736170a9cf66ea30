// The command line, run as the built executable.
#include <gtest/gtest.h>

#include <filesystem>

#include "combined_analyzer/stats.hpp"
#include "core/json.hpp"
#include "testkit.hpp"

namespace ca = quillomark::combined_analyzer;
namespace tk = quillomark::testkit;
namespace fs = std::filesystem;
using quillomark::core::Json;
using quillomark::core::parse_json;

namespace {

// Every line of a stream, empty ones included.
std::vector<std::string> all_lines(const std::string& text) {
  // Splits on '\n' only, so "a\n\nb" gives "a", "", "b". A final newline adds no empty last entry,
  // because the loop stops once pos reaches the size: "x\n" gives just "x". An empty text gives no
  // lines at all.
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return out;
}

// One run of the tool. doc is parsed only when the exit status is 0. doc_text is read whenever the
// out file exists, even after a failure, so a test can check that an earlier file was left
// untouched.
struct Result {
  int status;
  std::string out;
  std::string err;
  std::optional<Json> doc;
  std::string doc_text;
};

// Each test gets a fresh TempDir. dir must stay declared before the paths, because their
// initialisers use it and members are built in declaration order.
class CombinedAnalyzerCli : public testing::Test {
 protected:
  tk::TempDir dir;
  fs::path whisper = dir / "whisper.json";
  fs::path auditok = dir / "auditok.json";
  fs::path out = dir / "out.json";

  // Overwrites both input files, so one test can run several input pairs in turn against the same
  // paths.
  void documents(const std::string& w, const std::string& a) {
    tk::write_text(whisper, w);
    tk::write_text(auditok, a);
  }

  // With with_paths false only extra is passed, which lets a test send command lines that lack the
  // required paths. Otherwise extra comes after the fixture's paths, so a repeated option in extra
  // is the later one on the command line.
  Result run(std::vector<std::string> extra = {}, bool with_paths = true) {
    std::vector<std::string> args;
    if (with_paths) args = {"--whisper", whisper.string(), "--auditok", auditok.string(), "--out", out.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = tk::run_tool("combined_analyzer", args);
    Result res{r.exit_code, r.out, r.err, std::nullopt, ""};
    // out is never removed between runs, so within one test doc_text may belong to an earlier run
    // if this run wrote nothing.
    if (fs::exists(out)) {
      res.doc_text = tk::read_text(out);
      if (r.exit_code == 0) res.doc = parse_json(res.doc_text);
    }
    return res;
  }
};

// The two segments are 0.15 s apart, below the default min_silence of 0.4, so they end up in one
// chunk. With padding 0.1 that chunk runs 0.9 to 3.1, and the texts are trimmed and joined with
// one space as "가나 다".
const char* SMALL_WHISPER = R"({"audio_path": "/media/a.wav", "audio_duration_sec": 5,
  "segments": [{"start": 1.0, "end": 2.0, "text": " 가나 "}, {"start": 2.15, "end": 3.0, "text": "다"}]})";
// The silence document's audio_path is empty, yet the output takes "/media/a.wav" from the
// transcript.
const char* SMALL_AUDITOK = R"({"audio_path": "", "silences": [{"start": 0.0, "end": 0.5}, {"start": 3.5, "end": 4.0}]})";

// The stats worked through: speech is 1.0 + 0.85 = 1.85 s, and 4 chunks keep 4.00 s. The
// difference is 1.85 − 4.00 = −2.15, and the compression rate is (5 − 4) / 5 = 20.0%.
TEST_F(CombinedAnalyzerCli, DocumentAndLinesOfASuccessfulRun) {
  documents(SMALL_WHISPER, SMALL_AUDITOK);
  Result r = run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  ASSERT_TRUE(r.doc);
  const Json& d = *r.doc;
  std::vector<std::string> keys;
  // Iteration follows insertion order here, so this pins the exact key order of the written
  // document. Both "segments" and "chunks" are present and hold the same list.
  for (auto it = d.begin(); it != d.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"audio_path", "audio_duration_sec", "analysis_type",
                                            "processing_time_sec", "segment_count", "segments", "preset",
                                            "total_keep_sec", "total_duration", "params", "mode", "chunks"}));
  EXPECT_EQ(d["audio_path"], "/media/a.wav");
  EXPECT_EQ(d["segment_count"], 4);
  EXPECT_EQ(d["segments"], d["chunks"]);
  EXPECT_EQ(d["chunks"][1], parse_json(R"({"id": 1, "start": 0.9, "end": 3.1, "duration": 2.2,
                                            "whisper_segment_idx": 0, "text": "가나 다"})"));
  EXPECT_EQ(d["chunks"][3]["id"], 3);
  EXPECT_EQ(d["total_keep_sec"].get<double>(), 4.0);
  EXPECT_EQ(d["params"], parse_json(R"({"min_silence": 0.4, "padding": 0.1, "min_clip": 0.1, "preset": "custom"})"));
  // The writer's form: two spaces, unescaped Korean, floats with a fraction,
  // integers passed through, no line break at the end.
  EXPECT_NE(r.doc_text.find("\n  \"audio_duration_sec\": 5,\n"), std::string::npos);
  // audio_duration_sec is the integer 5 and is written as "5". processing_time_sec is written as a
  // float with its fraction.
  EXPECT_NE(r.doc_text.find("\"processing_time_sec\": 0.0,"), std::string::npos);
  EXPECT_NE(r.doc_text.find("\"text\": \"가나 다\""), std::string::npos);
  EXPECT_NE(r.doc_text.find("\"total_duration\": 5,"), std::string::npos);
  EXPECT_EQ(r.doc_text.back(), '}');

  // The first stderr line is the parameters. The last 12 are the ten table lines print_stats
  // writes plus the output and count lines. The size check comes first so that lines.end() - 12
  // stays in range.
  auto lines = all_lines(r.err);
  ASSERT_GE(lines.size(), 12u);
  EXPECT_EQ(lines.front(), "[combined] 파라미터: min_silence=0.4, padding=0.1, min_clip=0.1, pierce_threshold=None");
  const std::vector<std::string> tail(lines.end() - 12, lines.end());
  const std::string rule(50, '=');
  EXPECT_EQ(tail, (std::vector<std::string>{
      "", rule, "Smart Cut 결과", rule,
      "원본 전체 길이       : 5.00초",
      "Whisper 발화 구간    : 1.85초 (2개)",
      "Smart Cut 구간       : 4.00초 (4개)",
      "  └─ 내부 묵음 제거  : -2.15초",
      "최종 압축률           : 20.0%",
      rule,
      "[combined] 출력: " + out.string(),
      "[combined] Smart Cut 구간: 4개"}));
}

// A preset fills in defaults and explicit options override single values. For example, tight with
// --min-silence 1 keeps tight's padding 0.05 but takes min_silence 1.0. Without a preset the label
// is "custom" with 0.4 / 0.1 / 0.1. Both "--padding=0.2" and the two-word form are accepted.
// Numbers given as integers appear with a fraction: "1" prints as 1.0 and "-1" as -1.0.
TEST_F(CombinedAnalyzerCli, ParameterResolution) {
  struct Case {
    std::vector<std::string> args;
    const char* params;
    const char* label;
    const char* line;
  };
  const Case cases[] = {
      {{}, R"({"min_silence": 0.4, "padding": 0.1, "min_clip": 0.1})", "custom",
       "min_silence=0.4, padding=0.1, min_clip=0.1, pierce_threshold=None"},
      {{"--preset", "tight", "--min-silence", "1"}, R"({"min_silence": 1.0, "padding": 0.05, "min_clip": 0.1})",
       "tight", "min_silence=1.0, padding=0.05, min_clip=0.1, pierce_threshold=None"},
      {{"--min-silence", "0", "--padding=0.2"}, R"({"min_silence": 0.0, "padding": 0.2, "min_clip": 0.1})",
       "custom", "min_silence=0.0, padding=0.2, min_clip=0.1, pierce_threshold=None"},
      {{"--preset", "soft", "--pierce-threshold", "-1", "--min-clip", "0.5"},
       R"({"min_silence": 0.6, "padding": 0.15, "min_clip": 0.5})", "soft",
       "min_silence=0.6, padding=0.15, min_clip=0.5, pierce_threshold=-1.0"},
  };
  documents(SMALL_WHISPER, SMALL_AUDITOK);
  // All cases share the same inputs, and each run overwrites out, so each check reads that case's
  // own document.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Result r = run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    Json expected = parse_json(c.params);
    // The params object repeats the preset label alongside the three numbers.
    expected["preset"] = c.label;
    EXPECT_EQ((*r.doc)["params"], expected);
    EXPECT_EQ((*r.doc)["preset"], c.label);
    EXPECT_EQ(all_lines(r.err).front(), std::string("[combined] 파라미터: ") + c.line);
  }
}

// Order of lookup for the total: the transcript's total_duration, then its audio_duration_sec,
// then the same two keys in the silence document, then the largest segment end. A zero or null is
// skipped. audio_duration_sec itself is copied as the transcript has it, even when it is null,
// while total_duration falls through to 9.
TEST_F(CombinedAnalyzerCli, DurationsPassThroughInTheirOwnForm) {
  struct Case {
    const char* name;
    const char* whisper;
    const char* auditok;
    const char* audio_duration;  // as written in the document
    const char* total;
  };
  const char* segs = R"("segments": [{"start": 1.0, "end": 2.5, "text": "가"}])";
  const std::string s = segs;
  const std::string w_int = "{\"audio_duration_sec\": 600, " + s + "}";
  const std::string w_float = "{\"audio_duration_sec\": 600.5, " + s + "}";
  const std::string w_total = "{\"total_duration\": 30, \"audio_duration_sec\": 600.0, " + s + "}";
  const std::string w_zero = "{\"total_duration\": 0, \"audio_duration_sec\": null, " + s + "}";
  const std::string w_none = "{" + s + "}";
  const std::string w_int_end = R"({"segments": [{"start": 1, "end": 7, "text": "가"}, {"start": 2, "end": 7.0}]})";
  const std::string sil = R"({"silences": []})";
  const std::string sil_len = R"({"audio_duration_sec": 12.5, "silences": []})";
  const std::string sil_total = R"({"total_duration": 9, "audio_duration_sec": 12.5, "silences": []})";
  const Case cases[] = {
      {"transcript integer", w_int.c_str(), sil.c_str(), "600", "600"},
      {"transcript float", w_float.c_str(), sil.c_str(), "600.5", "600.5"},
      {"transcript total first", w_total.c_str(), sil.c_str(), "600.0", "30"},
      {"zero and null fall through to the silence document", w_zero.c_str(), sil_total.c_str(), "null", "9"},
      {"silence document's length", w_none.c_str(), sil_len.c_str(), "12.5", "12.5"},
      {"largest transcript end", w_none.c_str(), sil.c_str(), "2.5", "2.5"},
      {"largest end as found, the first of equals", w_int_end.c_str(), sil.c_str(), "7", "7"},
  };
  // The expected text ends in ",\n" so that "600" cannot match inside "600.5".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    documents(c.whisper, c.auditok);
    Result r = run();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.doc_text.find(std::string("\"audio_duration_sec\": ") + c.audio_duration + ",\n"), std::string::npos)
        << r.doc_text;
    EXPECT_NE(r.doc_text.find(std::string("\"total_duration\": ") + c.total + ",\n"), std::string::npos)
        << r.doc_text;
    // No input here has an audio_path, so the written one is empty.
    EXPECT_EQ((*r.doc)["audio_path"], "");  // no audio_path in the transcript
  }
}

TEST_F(CombinedAnalyzerCli, DocumentForms) {
  // Silence analysis form: voice segments inverted over its own length.
  documents(R"({"segments": [{"start": 1.0, "end": 2.0, "text": "가"}]})",
            R"({"audio_path": "", "audio_duration_sec": 6.0, "segments": [
                 {"id": 0, "start": 0.2, "end": 2.5, "text": "음성 2.3초"}, {"id": 1, "start": 4.0, "end": 4.5}]})");
  Result r = run();
  ASSERT_EQ(r.status, 0) << r.err;
  // The transcript has no duration here, so the total is the silence document's 6.0.
  EXPECT_EQ((*r.doc)["total_duration"].get<double>(), 6.0);
  // Silences (0.0, 0.2) (too short to cut), (2.5, 4.0) and (4.5, 6.0).
  EXPECT_EQ((*r.doc)["chunks"], parse_json(R"([
      {"id": 0, "start": 0.0, "end": 0.9, "duration": 0.9, "whisper_segment_idx": -1, "text": ""},
      {"id": 1, "start": 0.9, "end": 2.1, "duration": 1.2, "whisper_segment_idx": 0, "text": "가"},
      {"id": 2, "start": 2.1, "end": 2.5, "duration": 0.4, "whisper_segment_idx": -1, "text": ""},
      {"id": 3, "start": 4.0, "end": 4.5, "duration": 0.5, "whisper_segment_idx": -1, "text": ""}])"));

  // Offset form, and a transcript with both forms is read by its segments.
  documents(R"({"transcription": [{"offsets": {"from": 1500, "to": 2750}, "text": " 안녕 "}]})",
            R"({"silences": [{"start": 0.0, "end": 1.0}, {"start": 1.9, "end": 2.1}]})");
  // Offsets are milliseconds: 1500 to 2750 becomes 1.5 to 2.75 s. Chunk 1 starts at 1.5 − 0.1 =
  // 1.4 and stops at 2.75, the length, rather than 2.85. The silence (1.9, 2.1) is only 0.2 s,
  // under 0.4, so nothing is cut there. The cut (0, 1.0) leaves chunk 0 starting at 1.0.
  r = run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ((*r.doc)["chunks"][0], parse_json(R"({"id": 0, "start": 1.0, "end": 1.4, "duration": 0.4,
                                                   "whisper_segment_idx": -1, "text": ""})"));
  // No duration anywhere: the length is the last segment end, 2.75.
  EXPECT_EQ((*r.doc)["chunks"][1], parse_json(R"({"id": 1, "start": 1.4, "end": 2.75, "duration": 1.35,
                                                   "whisper_segment_idx": 0, "text": "안녕"})"));
  // When both keys are present the empty "segments" list is used and "transcription" is ignored.
  // So the one chunk belongs to no transcript segment, giving index −1.
  documents(R"({"segments": [], "transcription": [{"offsets": {"from": 0, "to": 2750}, "text": "x"}]})",
            R"({"silences": [], "audio_duration_sec": 1.0})");
  r = run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ((*r.doc)["chunks"].size(), 1u);
  EXPECT_EQ((*r.doc)["chunks"][0]["whisper_segment_idx"], -1);
}

// One segment spans 0 to 10 s, but its words lie only at 0.5–1.0 and 8.0–9.0, with a 5 s silence
// between them. By default the cut goes through the segment and splits its text by words.
// --pierce-threshold 0 turns the split off, and the whole segment stays as one chunk.
TEST_F(CombinedAnalyzerCli, LegacyAndPiercingSwitches) {
  const char* w = R"({"segments": [{"start": 0.0, "end": 10.0, "text": "하나 둘", "words": [
      {"word": " 하나", "start": 0.5, "end": 1.0}, {"word": " 둘", "start": 8.0, "end": 9.0}]}]})";
  const char* a = R"({"audio_duration_sec": 10.0, "silences": [{"start": 2.0, "end": 7.0}]})";
  documents(w, a);
  Result pierced = run();
  ASSERT_EQ(pierced.status, 0);
  EXPECT_EQ((*pierced.doc)["chunks"].size(), 2u);
  EXPECT_EQ((*pierced.doc)["chunks"][1]["text"], "둘");

  Result off = run({"--pierce-threshold", "0"});
  ASSERT_EQ(off.status, 0);
  ASSERT_EQ((*off.doc)["chunks"].size(), 1u);
  EXPECT_EQ((*off.doc)["chunks"][0]["text"], "하나 둘");

  // In legacy mode the silence alone decides: it is shrunk by the 0.1 padding to 2.1–6.9 and cut.
  // Both halves keep segment 0 and its full text, and no diagnostic lines are written.
  Result legacy = run({"--no-subtitle-protection"});
  ASSERT_EQ(legacy.status, 0);
  auto lines = all_lines(legacy.err);
  EXPECT_EQ(lines[1], "[combined] 자막 보호 비활성 — legacy 알고리즘 사용 (silence-cut 단독)");
  EXPECT_EQ(legacy.err.find("[DIAG."), std::string::npos);
  EXPECT_EQ((*legacy.doc)["chunks"], parse_json(R"([
      {"id": 0, "start": 0.0, "end": 2.1, "duration": 2.1, "whisper_segment_idx": 0, "text": "하나 둘"},
      {"id": 1, "start": 6.9, "end": 10.0, "duration": 3.1, "whisper_segment_idx": 0, "text": "하나 둘"}])"));
}

// With a length of 0 the rate prints as 0.0% without any division. total_keep_sec and
// total_duration come out as the integer 0, not 0.0.
TEST_F(CombinedAnalyzerCli, NothingKeptAndZeroLength) {
  // No duration anywhere and no segments: the rate is 0.0% and the document
  // is still written.
  documents(R"({"segments": []})", R"({"silences": []})");
  Result r = run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("\n최종 압축률           : 0.0%\n"), std::string::npos);
  EXPECT_NE(r.err.find("\n원본 전체 길이       : 0.00초\n"), std::string::npos);
  EXPECT_NE(r.doc_text.find("\"total_keep_sec\": 0,"), std::string::npos);
  EXPECT_NE(r.doc_text.find("\"total_duration\": 0,"), std::string::npos);
  EXPECT_NE(r.doc_text.find("\"segments\": [],"), std::string::npos);
  EXPECT_EQ((*r.doc)["segment_count"], 0);
}

TEST_F(CombinedAnalyzerCli, OutputFoldersAreCreated) {
  documents(SMALL_WHISPER, SMALL_AUDITOK);
  // out is reassigned before run(), so run() looks for the document at the nested path. The
  // folders a and b do not exist beforehand.
  out = dir / "a" / "b" / "out.json";
  Result r = run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.doc);
  // Only the document itself is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "a" / "b"), fs::directory_iterator{}), 1);
}

TEST_F(CombinedAnalyzerCli, FailuresWriteNothing) {
  struct Case {
    const char* name;
    const char* whisper;  // nullptr: the file does not exist
    const char* auditok;
    const char* message;  // the whole line, or a prefix ending in ": "
  };
  const Case cases[] = {
      {"transcript missing", nullptr, "{}", "에러: Whisper JSON 없음: "},
      {"silence document missing", R"({"segments": []})", nullptr, "에러: auditok JSON 없음: "},
      {"both missing", nullptr, nullptr, "에러: Whisper JSON 없음: "},
      {"transcript is a list", "[]", R"({"silences": []})", "에러: Whisper JSON 구조 인식 실패"},
      {"transcript without either key", R"({"text": "x"})", R"({"silences": []})", "에러: Whisper JSON 구조 인식 실패"},
      {"transcript judged first", R"({"x": 1})", R"({"x": 1})", "에러: Whisper JSON 구조 인식 실패"},
      {"silence document unrecognised", R"({"segments": []})", R"({"voice": []})", "에러: auditok JSON 구조 인식 실패"},
      {"not JSON", "{", R"({"silences": []})", "에러: "},
      {"segments not a list", R"({"segments": {}})", R"({"silences": []})", "에러: "},
      {"segment without end", R"({"segments": [{"start": 1.0}]})", R"({"silences": []})", "에러: "},
      {"segment time as text", R"({"segments": [{"start": "1.0", "end": 2.0}]})", R"({"silences": []})", "에러: "},
      {"segment text not a text", R"({"segments": [{"start": 1.0, "end": 2.0, "text": null}]})",
       R"({"silences": []})", "에러: "},
      {"silence without start", R"({"segments": []})", R"({"silences": [{"end": 1.0}]})", "에러: "},
      {"offset entry without offsets", R"({"transcription": [{"text": "x"}]})", R"({"silences": []})", "에러: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(whisper);
    fs::remove(auditok);
    if (c.whisper) tk::write_text(whisper, c.whisper);
    if (c.auditok) tk::write_text(auditok, c.auditok);
    // Seeding out with a known text shows any write, even a partial one, as a change of doc_text.
    tk::write_text(out, "previous");
    Result r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    auto lines = all_lines(r.err);
    // Only two lines appear: the parameter line and the message. No stats are printed and no
    // output line follows.
    ASSERT_EQ(lines.size(), 2u) << r.err;  // the parameter line, then the message
    // rfind(prefix, 0) == 0 is a starts-with check. It lets the cases marked with a prefix ending
    // in ": " accept any detail after it.
    EXPECT_EQ(lines[1].rfind(c.message, 0), 0u) << lines[1];
    if (std::string(c.message).ends_with("없음: ")) {
      // A missing-file message ends with that file's full path. When the transcript exists, the
      // missing one must be the silence document. When both are missing, the transcript is
      // reported, because it is checked first.
      EXPECT_EQ(lines[1], c.message + (c.whisper ? auditok : whisper).string());
    }
    EXPECT_EQ(r.doc_text, "previous");
  }
}

TEST_F(CombinedAnalyzerCli, MissingPathsAreShownInNormalForm) {
  documents(SMALL_WHISPER, SMALL_AUDITOK);
  Result r = run({"--whisper", dir.path().string() + "//./none.json/"});
  // The later --whisper wins, as the parser takes the last value.
  EXPECT_EQ(r.status, 1);
  // "//./none.json/" is reported as the plain path dir/none.json: the doubled slash, the "." step
  // and the trailing slash are removed.
  EXPECT_EQ(all_lines(r.err)[1], "에러: Whisper JSON 없음: " + (dir / "none.json").string());
}

// These lines fail in option parsing with status 2 and a usage text. The cases are a missing
// --out, an unknown preset, a non-numeric number and an unknown option. The files "w" and "a" do
// not exist, but parsing rejects the line first, so status 1 never occurs.
TEST_F(CombinedAnalyzerCli, RejectedCommandLines) {
  documents(SMALL_WHISPER, SMALL_AUDITOK);
  const std::vector<std::vector<std::string>> cases = {
      {"--whisper", "w", "--auditok", "a"},
      {"--whisper", "w", "--auditok", "a", "--out", "o", "--preset", "medium"},
      {"--whisper", "w", "--auditok", "a", "--out", "o", "--min-silence", "abc"},
      {"--whisper", "w", "--auditok", "a", "--out", "o", "--unknown"},
  };
  for (const auto& args : cases) {
    Result r = run(args, false);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("usage:"), std::string::npos);
    EXPECT_EQ(r.out, "");
  }
  // --help goes to stdout with status 0 and lists the three presets.
  Result help = run({"--help"}, false);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("{soft,standard,tight}"), std::string::npos);
  EXPECT_NE(help.out.find("Smart Cut: Whisper + auditok 결합 분석"), std::string::npos);
}

// The values follow from the table's rules. The removed silence is speech minus kept, so 500 − 450
// = 50.00 and 100 − 104.5 = −4.50. The rate is (total − kept) / total, so (600 − 450) / 600 =
// 25.0% and (10 − 0) / 10 = 100.0%.
TEST(PrintStats, Table) {
  struct Case {
    const char* name;
    int segments;
    double seg_len;
    int chunks;
    double chunk_len;
    double total;
    std::vector<std::string> values;  // lines 5 to 9 after their labels
  };
  const Case cases[] = {
      {"worked example", 10, 50.0, 12, 37.5, 600.0, {"600.00초", "500.00초 (10개)", "450.00초 (12개)", "50.00초", "25.0%"}},
      {"more kept than spoken", 1, 100.0, 1, 104.5, 209.0, {"209.00초", "100.00초 (1개)", "104.50초 (1개)", "-4.50초", "50.0%"}},
      {"no chunks", 2, 1.0, 0, 0.0, 10.0, {"10.00초", "2.00초 (2개)", "0.00초 (0개)", "2.00초", "100.0%"}},
      {"no segments", 0, 0.0, 1, 3.0, 10.0, {"10.00초", "0.00초 (0개)", "3.00초 (1개)", "-3.00초", "70.0%"}},
      {"zero length", 0, 0.0, 0, 0.0, 0.0, {"0.00초", "0.00초 (0개)", "0.00초 (0개)", "0.00초", "0.0%"}},
  };
  const char* labels[] = {"원본 전체 길이       : ", "Whisper 발화 구간    : ", "Smart Cut 구간       : ",
                          "  └─ 내부 묵음 제거  : ", "최종 압축률           : "};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ca::WhisperSegment> segs;
    // Segments start 60 s apart, so with these lengths none overlap, and each adds exactly seg_len
    // to the speech total.
    for (int i = 0; i < c.segments; ++i) segs.push_back({i * 60.0, i * 60.0 + c.seg_len, "", {}});
    // Each chunk's start and end are 0.0 and 1.0, yet 12 chunks show 450.00 = 12 × 37.5. The kept
    // total is therefore the sum of this third value, not end minus start.
    std::vector<ca::SpeechChunk> chunks(static_cast<std::size_t>(c.chunks), {0.0, 1.0, c.chunk_len, -1, ""});
    testing::internal::CaptureStderr();
    ca::print_stats(segs, chunks, c.total);
    auto lines = all_lines(testing::internal::GetCapturedStderr());
    // print_stats ends with a newline, which all_lines drops. That leaves the leading empty line
    // plus nine lines.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], std::string(50, '='));
    EXPECT_EQ(lines[2], "Smart Cut 결과");
    EXPECT_EQ(lines[3], lines[1]);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(lines[static_cast<std::size_t>(4 + i)], labels[i] + c.values[static_cast<std::size_t>(i)]);
    EXPECT_EQ(lines[9], lines[1]);
  }
}

}  // namespace
