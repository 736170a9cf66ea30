/*
 * Helpers for the injector's end-to-end tests. run_injector launches the built tool in its own
 * work folder and gathers its standard error lines and any self-check report. The write_*
 * functions produce the analysis and transcript JSON files a run reads, and the tick_* functions
 * mark markers completed in a saved timeline. Timeline parses a written FCPXML back into project,
 * sequence and spine nodes plus the frame duration and tcStart, so titles can be placed in whole
 * frames. joined_spans and spans_through turn frame spans into sorted, joined lists that tests
 * compare with expectations.
 */
#include "tool_test_support.hpp"

#include <algorithm>
#include <regex>

#include "core/fcp_time.hpp"
#include "core/json.hpp"
#include "fcpxml_injector/modes/finishing.hpp"

namespace quillomark::fcpxml_injector::tooltest {

fs::path fx(const std::string& name) { return testkit::fixture("fcpxml_injector/" + name); }

bool ToolRun::has_line(const std::string& line) const {
  for (const std::string& l : lines)
    if (l == line) return true;
  return false;
}

// rfind with a start position of 0 only matches at index 0, so this tests whether the line starts
// with the prefix.
std::optional<std::size_t> ToolRun::find_prefix(const std::string& prefix) const {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind(prefix, 0) == 0) return i;
  return std::nullopt;
}

ToolRun run_injector(const std::vector<std::string>& args, const std::optional<fs::path>& home,
                     const std::optional<std::string>& report_before, const std::optional<fs::path>& work_folder) {
  core::ProcessOptions opts;
  if (home) opts.env.emplace_back("HOME", home->string());
  // The temp dir is created only when no work folder is passed, and it stays alive until the
  // function returns, so it outlives the run.
  std::optional<testkit::TempDir> own;
  const fs::path folder = work_folder ? *work_folder : own.emplace() / "work";
  testkit::give_work_folder(opts, folder);
  const fs::path report = selfcheck_report_path(folder);
  // Removing the report first means a report left by an earlier run in the same folder is never
  // read as this run's.
  fs::remove(report);
  if (report_before) testkit::write_text(report, *report_before);
  ToolRun run;
  run.result = testkit::run_tool(TOOL, args, opts);
  // The report is read only when the run created it, or when report_before wrote one and it was
  // left there.
  if (fs::exists(report)) run.selfcheck_report = testkit::read_text(report);
  run.lines = testkit::lines_of(run.result.err);
  return run;
}

void install_title_template(const fs::path& home) {
  const fs::path dir = home / "Movies/Motion Templates.localized/Titles.localized/Quillomark/Quillomark_white";
  fs::create_directories(dir);
  // overwrite_existing lets a test install the template twice under the same home without an
  // error.
  fs::copy_file(testkit::fixture("subtitle_injector_tool/Quillomark_white.moti"), dir / "Quillomark_white.moti",
                fs::copy_options::overwrite_existing);
}

void write_analysis(const fs::path& path, const std::string& type, const std::vector<Range>& ranges) {
  core::Json items = core::Json::array();
  for (const Range& r : ranges) {
    core::Json item = {{"start", r.start}, {"end", r.end}, {"text", r.text}};
    if (r.whisper_segment_idx) item["whisper_segment_idx"] = *r.whisper_segment_idx;
    items.push_back(std::move(item));
  }
  core::Json doc = {{"analysis_type", type}};
  // Smart Cut documents keep their ranges under "chunks" and every other type under "segments".
  // Only the key differs.
  doc[type == "smart_cut" ? "chunks" : "segments"] = std::move(items);
  core::write_json_file(path, doc);
}

template <class T>
std::vector<SpanOf<T>> joined_spans(std::vector<SpanOf<T>> spans, const std::string& twice) {
  // Sorting by start lets touching spans be joined in one pass. For example [5,8), [0,5) and
  // [10,12) give [0,8) and [10,12).
  std::sort(spans.begin(), spans.end(), [](const SpanOf<T>& a, const SpanOf<T>& b) { return a.start < b.start; });
  std::vector<SpanOf<T>> out;
  for (const SpanOf<T>& s : spans) {
    EXPECT_LT(s.start, s.end);
    if (!out.empty()) {
      EXPECT_GE(s.start, out.back().end) << twice;
    }
    // Only spans that meet exactly are merged. A gap starts a new span, and an overlap has already
    // failed the check above.
    if (!out.empty() && s.start == out.back().end) out.back().end = s.end;
    else out.push_back(s);
  }
  return out;
}
// Explicit instantiations, because the template is defined here and not in the header.
template FrameSpans joined_spans(FrameSpans, const std::string&);
template std::vector<TimeSpan> joined_spans(std::vector<TimeSpan>, const std::string&);

FrameSpansByName joined_spans(FrameSpansByName spans) {
  for (auto& [name, list] : spans) {
    // The trace adds the name to any failure raised while that name's list is joined.
    SCOPED_TRACE(name);
    list = joined_spans(std::move(list), "carried twice");
  }
  return spans;
}

FrameSpansByName spans_through(const FrameSpansByName& spans, const FrameSpans& kept) {
  FrameSpansByName out;
  for (const auto& [name, list] : spans)
    for (const FrameSpan& s : list) {
      // laid is where the current kept range starts once the kept ranges are placed end to end, so
      // it grows by each range's length.
      long long laid = 0;
      for (const auto& [ks, ke] : kept) {
        const long long a = std::max(s.start, ks), b = std::min(s.end, ke);
        // Example with kept [0,10),[20,30) and span [5,25): the first range gives [5,10), laid
        // becomes 10, and the second gives [10,15). Joined, that is [5,15). A name gets an entry
        // only if some frame of it is kept.
        if (a < b) out[name].push_back({laid + a - ks, laid + b - ks});
        laid += ke - ks;
      }
    }
  return joined_spans(out);
}

fs::path write_kept_analysis(const fs::path& path, const std::string& type, const std::vector<SpanOf<double>>& kept) {
  const bool smart = type == "smart_cut";
  std::vector<Range> ranges;
  long long idx = 0;
  for (const auto& [s, e] : kept)
    ranges.push_back({s, e, smart ? "말" : "", smart ? std::optional<long long>(idx++) : std::nullopt});
  write_analysis(path, type, ranges);
  return path;
}

std::pair<fs::path, fs::path> write_kept_analyses(const fs::path& folder, const FrameSpans& kept) {
  std::vector<SpanOf<double>> seconds;
  for (const auto& [s, e] : kept) seconds.push_back({sec(s), sec(e)});
  return {write_kept_analysis(folder / "silence.json", "silence", seconds),
          write_kept_analysis(folder / "smart.json", "smart_cut", seconds)};
}

void write_transcript(const fs::path& path, const std::vector<Sentence>& sentences) {
  core::Json segments = core::Json::array();
  for (const Sentence& s : sentences) {
    core::Json seg = {{"start", s.start}, {"end", s.end}, {"text", s.text}};
    if (!s.words.empty()) {
      core::Json words = core::Json::array();
      // A words array is written only for sentences that have words, so sentences without words
      // have no "words" key.
      for (const auto& [w, ws, we] : s.words) words.push_back({{"word", w}, {"start", ws}, {"end", we}});
      seg["words"] = std::move(words);
    }
    segments.push_back(std::move(seg));
  }
  core::write_json_file(path, core::Json{{"segments", std::move(segments)}});
}

Rational t(const std::optional<std::string>& text) {
  // A missing attribute counts as time 0, so a missing offset or start does not shift anything.
  if (!text) return Rational(0);
  return core::parse_time(*text, core::TimeGrammar::timeline);
}

Timeline::Timeline(const fs::path& file) : doc(core::parse_xml_file(file)) {
  root = core::root_element(doc.get());
  project = core::first_descendant(root, "project");
  // Each lookup depends on the one before it. If the project or sequence is missing, the later
  // pointers are null and frame and tcStart keep their default values.
  sequence = project ? core::first_descendant(project, "sequence") : nullptr;
  spine = sequence ? core::first_child_element(sequence, "spine") : nullptr;
  if (!sequence) return;
  tc_start = t(core::get_attr(sequence, "tcStart"));
  const std::string format = core::get_attr(sequence, "format").value_or("");
  for (xmlNode* f : core::descendants(root, "format"))
    if (core::get_attr(f, "id") == format) frame = t(core::get_attr(f, "frameDuration"));
}

std::vector<xmlNode*> Timeline::clips() const { return spine ? core::child_elements(spine) : std::vector<xmlNode*>{}; }

std::string Timeline::version() const { return core::get_attr(root, "version").value_or(""); }

std::string Timeline::project_name() const { return project ? core::get_attr(project, "name").value_or("") : ""; }

long long Timeline::frames(const Rational& time) const {
  const Rational f = time / frame;
  // A time that is not a whole number of frames fails the test, but still returns a floored frame
  // count so the caller can continue.
  EXPECT_TRUE(f.is_integer()) << time << " is not whole frames of " << frame;
  return static_cast<long long>(core::floor(f).to_double());
}

void PrintTo(const Shown& s, std::ostream* os) {
  *os << "[" << s.start << ", " << s.start + s.frames << ") lane " << s.lane;
}

Shown Timeline::shown(const Title& title) const { return {frames(title.start), frames(title.duration), title.lane}; }

void expect_editor_ready(const fs::path& written, const fs::path& source, const std::string& base,
                         const std::string& suffix_word) {
  const Timeline out(written);
  const Timeline in(source);
  EXPECT_EQ(out.version(), in.version());
  EXPECT_EQ(testkit::fcpxml_dtd_errors(written, out.version()), "");
  const std::string text = testkit::read_text(written);
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n", 0), 0u);
  for (xmlNode* library : core::descendants(out.root, "library"))
    EXPECT_FALSE(core::get_attr(library, "location")) << "library location kept";
  EXPECT_TRUE(core::descendants(out.root, "smart-collection").empty()) << "smart collections kept";
  const std::string name = out.project_name();
  // Each regex metacharacter in base gets a backslash before it ($& is the matched character), so
  // "a.b" becomes "a\.b". The full pattern is base_suffix_ followed by six digits, and regex_match
  // requires the whole name to match.
  const std::regex pattern(std::regex_replace(base, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + "_" +
                           suffix_word + R"(_\d{6})");
  EXPECT_TRUE(std::regex_match(name, pattern)) << name;
}

std::vector<Timeline::Title> Timeline::titles() const {
  std::vector<Title> out;
  if (!spine) return out;
  for (xmlNode* host : core::child_elements(spine)) {
    // A child's offset is in its host's source time. Adding host offset minus host start converts
    // it to the timeline. For example, host offset 10s, start 3s and title offset 5s give 12s
    // before tcStart is subtracted.
    const Rational origin = t(core::get_attr(host, "offset")) - t(core::get_attr(host, "start"));
    for (xmlNode* title : core::child_elements(host, "title")) {
      if (!core::get_attr(title, "lane")) continue;
      std::string text;
      for (xmlNode* style : core::descendants(title, "text-style")) {
        // Only text-style elements that carry a ref contribute text. Those pieces are joined with
        // a single space.
        if (!core::get_attr(style, "ref")) continue;
        xmlChar* content = xmlNodeGetContent(style);
        if (!text.empty()) text += " ";
        // xmlNodeGetContent allocates the string, so it is copied here and then released with
        // xmlFree.
        text += reinterpret_cast<const char*>(content);
        xmlFree(content);
      }
      for (char& c : text)
        if (c == '\n') c = ' ';
      out.push_back({attr(title, "name"), text, origin + t(core::get_attr(title, "offset")) - tc_start,
                     t(core::get_attr(title, "duration")), host, attr(title, "lane")});
    }
  }
  // A stable sort keeps the spine order for titles that start at the same time.
  std::stable_sort(out.begin(), out.end(), [](const Title& a, const Title& b) { return a.start < b.start; });
  return out;
}

CapturedStream::CapturedStream() : f_(std::tmpfile()) {}
CapturedStream::~CapturedStream() { std::fclose(f_); }

std::string CapturedStream::text() const {
  // The buffered output is flushed and the stream rewound before reading, so everything written so
  // far is read back.
  std::fflush(f_);
  std::rewind(f_);
  std::string s;
  for (int c; (c = std::fgetc(f_)) != EOF;) s += static_cast<char>(c);
  return s;
}

void expect_selfcheck_pass(const ToolRun& run) {
  const auto at = run.find_prefix("[selfcheck] titles=");
  // ASSERT_TRUE returns from this function on failure, so the line is never indexed when no
  // self-check line exists.
  ASSERT_TRUE(at) << run.result.err;
  const std::string& line = run.lines[*at];
  EXPECT_TRUE(line.size() >= 5 && line.compare(line.size() - 5, 5, " PASS") == 0) << line;
  // The surrounding spaces stop a count like dur_bad=05 from matching.
  EXPECT_NE(line.find(" dur_bad=0 off_bad=0 "), std::string::npos) << line;
}

void expect_refused_by_every_mode(const fs::path& input, const fs::path& output,
                                  const std::vector<std::vector<std::string>>& modes, const std::string& line,
                                  const fs::path& home) {
  for (const std::vector<std::string>& mode : modes) {
    // The trace reads mode.front() and mode.back(), so every mode must have at least one argument.
    SCOPED_TRACE(mode.front() + " " + mode.back());
    std::vector<std::string> args = {"--source-xml", input.string(), "--output-xml", output.string()};
    args.insert(args.end(), mode.begin(), mode.end());
    const ToolRun r = run_injector(args, home);
    EXPECT_EQ(r.result.exit_code, 2) << r.result.err;
    EXPECT_TRUE(r.has_line(line)) << r.result.err;
    // The output is not removed between modes, so one mode that writes it also makes every later
    // mode fail this check.
    EXPECT_FALSE(fs::exists(output));
  }
}

void tick_every_marker(const fs::path& marked, const fs::path& ticked) {
  core::XmlDocPtr doc = core::parse_xml_file(marked);
  // This marks every marker in the document, including those inside connected items.
  for (xmlNode* m : core::descendants(core::root_element(doc.get()), "marker")) core::set_attr(m, "completed", "1");
  fs::create_directories(ticked.parent_path());
  core::save_fcpxml(doc.get(), ticked);
}

fs::path tick_storyline_markers(const fs::path& marked, const fs::path& ticked) {
  core::XmlDocPtr doc = core::parse_xml_file(marked);
  xmlNode* spine = core::first_child_element(
      core::first_descendant(core::first_descendant(core::root_element(doc.get()), "project"), "sequence"), "spine");
  int n = 0;
  for (xmlNode* clip : core::child_elements(spine))
    for (xmlNode* m : children(clip, "marker")) {
      core::set_attr(m, "completed", "1");
      ++n;
    }
  EXPECT_GT(n, 0);
  fs::create_directories(ticked.parent_path());
  core::save_fcpxml(doc.get(), ticked);
  return ticked;
}

std::string replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& edits) {
  for (const auto& [from, to] : edits) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // Edits apply in order to the text as already edited, and each replaces only the first
    // occurrence. A missing text fails the test and is skipped.
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

std::vector<xmlNode*> children(const xmlNode* n, const std::string& tag) { return core::child_elements(n, tag); }

// A missing attribute and an empty attribute both come back as "".
std::string attr(const xmlNode* n, const std::string& name) { return core::get_attr(n, name).value_or(""); }

// 0.04 s is one frame at 25 fps, and 0.012 s adds 0.3 of a frame. For example, frame 10 gives
// 0.412.
double sec(long long frame) { return static_cast<double>(frame) * 0.04 + 0.012; }

const std::vector<std::string> CUTS = {"auto_cut", "smart_cut", "unified", "review"};

}  // namespace quillomark::fcpxml_injector::tooltest
