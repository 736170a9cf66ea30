#include "tool_test_support.hpp"

#include <regex>

#include "core/fcp_time.hpp"
#include "core/json.hpp"

namespace quillomark::fcpxml_injector::tooltest {

fs::path fx(const std::string& name) { return testkit::fixture("fcpxml_injector/" + name); }

bool ToolRun::has_line(const std::string& line) const {
  for (const std::string& l : lines)
    if (l == line) return true;
  return false;
}

std::optional<std::size_t> ToolRun::find_prefix(const std::string& prefix) const {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind(prefix, 0) == 0) return i;
  return std::nullopt;
}

ToolRun run_injector(const std::vector<std::string>& args) {
  ToolRun run;
  run.result = testkit::run_tool(TOOL, args);
  run.lines = testkit::lines_of(run.result.err);
  return run;
}

void write_analysis(const fs::path& path, const std::string& type, const std::vector<Range>& ranges) {
  core::Json items = core::Json::array();
  for (const Range& r : ranges) {
    core::Json item = {{"start", r.start}, {"end", r.end}, {"text", r.text}};
    if (r.whisper_segment_idx) item["whisper_segment_idx"] = *r.whisper_segment_idx;
    items.push_back(std::move(item));
  }
  core::Json doc = {{"analysis_type", type}};
  doc[type == "smart_cut" ? "chunks" : "segments"] = std::move(items);
  core::write_json_file(path, doc);
}

Rational t(const std::optional<std::string>& text) {
  if (!text) return Rational(0);
  return core::parse_time(*text, core::TimeGrammar::timeline);
}

Timeline::Timeline(const fs::path& file) : doc(core::parse_xml_file(file)) {
  root = core::root_element(doc.get());
  project = core::first_descendant(root, "project");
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
  EXPECT_TRUE(f.is_integer()) << time << " is not whole frames of " << frame;
  return static_cast<long long>(core::floor(f).to_double());
}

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
  const std::regex pattern(std::regex_replace(base, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + "_" +
                           suffix_word + R"(_\d{6})");
  EXPECT_TRUE(std::regex_match(name, pattern)) << name;
}

CapturedStream::CapturedStream() : f_(std::tmpfile()) {}
CapturedStream::~CapturedStream() { std::fclose(f_); }

std::string CapturedStream::text() const {
  std::fflush(f_);
  std::rewind(f_);
  std::string s;
  for (int c; (c = std::fgetc(f_)) != EOF;) s += static_cast<char>(c);
  return s;
}

void expect_selfcheck_pass(const ToolRun& run) {
  const auto at = run.find_prefix("[selfcheck] titles=");
  ASSERT_TRUE(at) << run.result.err;
  const std::string& line = run.lines[*at];
  EXPECT_TRUE(line.size() >= 5 && line.compare(line.size() - 5, 5, " PASS") == 0) << line;
  EXPECT_NE(line.find(" dur_bad=0 off_bad=0 "), std::string::npos) << line;
}

std::string replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& edits) {
  for (const auto& [from, to] : edits) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

std::vector<xmlNode*> children(const xmlNode* n, const std::string& tag) { return core::child_elements(n, tag); }

std::string attr(const xmlNode* n, const std::string& name) { return core::get_attr(n, name).value_or(""); }

}  // namespace quillomark::fcpxml_injector::tooltest
