#pragma once
// Shared pieces of the injector's end-to-end suites: runs of the built
// program, analysis documents written for a test, the written timeline
// read back with the checks every result must pass before the editor
// imports it, and the stretches of a timeline the suites of carried items
// compare.
#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/rational.hpp"
#include "core/xml.hpp"
#include "testkit.hpp"

namespace quillomark::fcpxml_injector::tooltest {

namespace fs = std::filesystem;
using core::Rational;

inline const std::string TOOL = "fcpxml_injector";

// tests/fixtures/fcpxml_injector/<name>
fs::path fx(const std::string& name);

// A run of the program and its standard error split into lines.
struct ToolRun {
  core::ProcessResult result;
  std::vector<std::string> lines;
  // The grid self-check report the run wrote, when it wrote one.
  std::optional<std::string> selfcheck_report;
  bool has_line(const std::string& line) const;
  // Index of the first line that begins with `prefix`, or nullopt.
  std::optional<std::size_t> find_prefix(const std::string& prefix) const;
};

// Runs the program (with `home` as HOME when given) in a work folder of its
// own: `work_folder` when given, else a fresh one removed after the run. A
// run that reaches the finish writes its self-check report there, so what
// other programs do in the machine's shared work folder never reaches a
// test. The report path is emptied before the run, or holds
// `report_before` when that is given.
ToolRun run_injector(const std::vector<std::string>& args, const std::optional<fs::path>& home = std::nullopt,
                     const std::optional<std::string>& report_before = std::nullopt,
                     const std::optional<fs::path>& work_folder = std::nullopt);

// The title template the subtitle runs look for, installed under `home`.
void install_title_template(const fs::path& home);

// One kept or spoken range for an analysis document.
struct Range {
  double start = 0.0;
  double end = 0.0;
  std::string text = {};
  std::optional<long long> whisper_segment_idx = std::nullopt;
};
// Writes an analysis document ("chunks" for smart_cut, else "segments").
void write_analysis(const fs::path& path, const std::string& type, const std::vector<Range>& ranges);

// A stretch [start, end) of a timeline from tcStart.
template <class T>
struct SpanOf {
  T start;
  T end;
  bool operator==(const SpanOf&) const = default;
};
template <class T>
void PrintTo(const SpanOf<T>& s, std::ostream* os) {
  *os << "[" << s.start << ", " << s.end << ")";
}
using FrameSpan = SpanOf<long long>;  // in sequence frames
using TimeSpan = SpanOf<Rational>;    // in exact seconds
using FrameSpans = std::vector<FrameSpan>;
using FrameSpansByName = std::map<std::string, FrameSpans>;

// `spans` in order of their start, each checked to be longer than nothing and
// to begin no earlier than the one before it ends (`twice` is what an
// overlap means to the test), those that follow each other joined.
template <class T>
std::vector<SpanOf<T>> joined_spans(std::vector<SpanOf<T>> spans, const std::string& twice);
// Each name's spans joined so; an overlap is something carried twice.
FrameSpansByName joined_spans(FrameSpansByName spans);
// Where the kept frames of each span land when a cut keeps `kept`, the kept
// ranges laid end to end; joined as above.
FrameSpansByName spans_through(const FrameSpansByName& spans, const FrameSpans& kept);

// Writes the analysis of `type` at `path` that keeps `kept` (seconds), and
// returns `path`: a Smart Cut chunk is speech ("말") numbered in order, a
// silence segment a bare range.
fs::path write_kept_analysis(const fs::path& path, const std::string& type, const std::vector<SpanOf<double>>& kept);
// The silence and Smart Cut analyses keeping the frames `kept` of a 25 fps
// timeline (each time as `sec` gives it), written as silence.json and
// smart.json in `folder`: {silence, smart}.
std::pair<fs::path, fs::path> write_kept_analyses(const fs::path& folder, const FrameSpans& kept);

// One recognised sentence of a transcript, with its words when given.
struct Sentence {
  double start = 0.0;
  double end = 0.0;
  std::string text;
  std::vector<std::tuple<std::string, double, double>> words = {};  // (word, start, end)
};
// Writes a transcript document: {"segments": [{start, end, text[, words]}]}.
void write_transcript(const fs::path& path, const std::vector<Sentence>& sentences);

// FCPXML time text (the timeline grammar) as an exact value; absent is 0.
Rational t(const std::optional<std::string>& text);

// Where a title shows: its first frame from tcStart, its length in
// frames, and its lane.
struct Shown {
  long long start;
  long long frames;
  std::string lane;
  bool operator==(const Shown&) const = default;
};
void PrintTo(const Shown& s, std::ostream* os);

// A written (or source) timeline read back.
struct Timeline {
  core::XmlDocPtr doc;
  xmlNode* root = nullptr;
  xmlNode* project = nullptr;
  xmlNode* sequence = nullptr;
  xmlNode* spine = nullptr;
  Rational frame;     // the sequence's frame duration
  Rational tc_start;  // the sequence's tcStart

  explicit Timeline(const fs::path& file);
  std::vector<xmlNode*> clips() const;  // the spine's element children
  std::string version() const;
  std::string project_name() const;
  // Whole sequence frames of a time (fails the test when it is not whole).
  long long frames(const Rational& time) const;

  // A connected title on a lane of a spine clip, where it shows.
  struct Title {
    std::string name;
    std::string text;  // its text, lines joined by a blank
    Rational start;    // on the timeline, from tcStart
    Rational duration;
    xmlNode* host = nullptr;
    std::string lane = {};
  };
  // Every such title, in order of its start.
  std::vector<Title> titles() const;
  // Where `title` shows, in whole frames.
  Shown shown(const Title& title) const;
};

// What every written timeline must be: valid against the DTD of the
// source's version, version unchanged, no library location, no smart
// collection, and the project named <base><suffix word>_<six digits>.
void expect_editor_ready(const fs::path& written, const fs::path& source, const std::string& base,
                         const std::string& suffix_word);

// A temporary stream for the lines of an in-process call, read back whole.
class CapturedStream {
 public:
  CapturedStream();
  ~CapturedStream();
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;
  std::FILE* stream() const { return f_; }
  std::string text() const;

 private:
  std::FILE* f_;
};

// The run's grid self-check line says PASS.
void expect_selfcheck_pass(const ToolRun& run);

// `input` run (with `home` as HOME) with each of `modes`, the arguments after
// the source and the output, is refused: exit code 2, the line `line`, and
// nothing written at `output`.
void expect_refused_by_every_mode(const fs::path& input, const fs::path& output,
                                  const std::vector<std::vector<std::string>>& modes, const std::string& line,
                                  const fs::path& home);

// The review's editor ticking every marker of `marked` as completed, saved
// as `ticked` (its folder made).
void tick_every_marker(const fs::path& marked, const fs::path& ticked);
// The review's editor ticking every proposal of `marked`: the markers right
// on the storyline's clips, not those inside connected items, which are no
// proposals. At least one is ticked. Saved as `ticked` (its folder made),
// which is returned.
fs::path tick_storyline_markers(const fs::path& marked, const fs::path& ticked);

// `text` with the first occurrence of each pair's first text replaced by
// its second (each must occur: the test fails otherwise).
std::string replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& edits);

// A time a third of a frame past `frame` on a 25 fps timeline, in seconds,
// so the injector has to round back to the frame.
double sec(long long frame);

// The cuts that read an analysis, and the review's confirmed cut, as the
// suites of carried items run them ("review": marker_only, every proposal
// ticked, then confirmed_cut).
extern const std::vector<std::string> CUTS;

// The element children of `n` with tag `tag`, in order.
std::vector<xmlNode*> children(const xmlNode* n, const std::string& tag);
std::string attr(const xmlNode* n, const std::string& name);

}  // namespace quillomark::fcpxml_injector::tooltest
