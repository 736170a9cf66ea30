/*
 * Provides the shared helpers of the injector's tool tests. CapturedState sends an InjectorState's
 * log into an in-memory stream, and HomeWithoutTemplate points HOME at a temporary folder and
 * restores it afterwards. The other helpers parse documents and read timelines out of them.
 * lane_titles and without_subtitles find the project spine the same way, through _project_spine,
 * and every time value is read with the injector's time grammar. without_subtitles strips
 * positive-lane titles, unkept effects and then blank text, so two outputs that differ only in
 * injected subtitles serialise to the same string.
 */
#include "tool_test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/fcp_time.hpp"
#include "subtitle_injector/spine_cleanup.hpp"

namespace quillomark::subtitle_injector::tooltest {

CapturedState::CapturedState() {
  // open_memstream owns the growing buffer but reports it through buf_ and size_, which it updates
  // on each flush and close; throwing here leaves no stream for the destructor to close.
  st.log = open_memstream(&buf_, &size_);
  if (!st.log) throw std::runtime_error("open_memstream failed");
}

CapturedState::~CapturedState() {
  // The stream must be closed before the buffer is freed, because fclose writes the final buf_ and
  // size_; the buffer then belongs to this object and must be released with free.
  std::fclose(st.log);
  std::free(buf_);
}

std::string CapturedState::text() {
  // Without the flush, buf_ and size_ can lag behind what the state has already written to its
  // log.
  std::fflush(st.log);
  return std::string(buf_, size_);
}

std::vector<std::string> CapturedState::lines() { return testkit::lines_of(text()); }

HomeWithoutTemplate::HomeWithoutTemplate() {
  // had_ records whether HOME was set at all, so the destructor can tell an unset HOME from an
  // empty one and restore exactly the earlier environment.
  if (const char* h = std::getenv("HOME")) {
    old_ = h;
    had_ = true;
  }
  // The overwrite flag 1 replaces any existing HOME for later getenv calls and for tools launched
  // while this object lives.
  setenv("HOME", dir_.path().c_str(), 1);
}

HomeWithoutTemplate::~HomeWithoutTemplate() {
  if (had_)
    setenv("HOME", old_.c_str(), 1);
  else
    unsetenv("HOME");
}

void install_template(const fs::path& home) {
  const fs::path dir = home / "Movies/Motion Templates.localized/Titles.localized/Quillomark/Quillomark_white";
  // overwrite_existing lets a test install the fixture again over a template it has rewritten.
  fs::create_directories(dir);
  fs::copy_file(testkit::fixture("subtitle_injector_tool/Quillomark_white.moti"), dir / "Quillomark_white.moti",
                fs::copy_options::overwrite_existing);
}

core::XmlDocPtr parse(const std::string& xml) { return core::parse_xml_memory(xml, "test.fcpxml"); }

Rational t(const std::string& text) { return core::parse_time(text, core::TimeGrammar::injector); }

// Prefers the sequence directly under the first project and falls back to the first sequence
// anywhere in the document; returns null when no sequence or no spine child is found.
static xmlNode* _project_spine(xmlNode* root) {
  xmlNode* project = core::first_descendant(root, "project");
  xmlNode* seq = project ? core::first_child_element(project, "sequence") : core::first_descendant(root, "sequence");
  return seq ? core::first_child_element(seq, "spine") : nullptr;
}

std::vector<TitleView> lane_titles(xmlNode* root, const std::string& lane) {
  std::vector<TitleView> out;
  xmlNode* spine = _project_spine(root);
  for (xmlNode* host : core::child_elements(spine)) {
    for (xmlNode* title : core::child_elements(host, "title")) {
      // A title without a lane attribute compares as an empty optional, so it is never matched.
      if (core::get_attr(title, "lane") != std::optional<std::string>(lane)) continue;
      // A missing offset, duration or start is read as 0s rather than failing the lookup.
      out.push_back(TitleView{title, host, t(core::get_attr(title, "offset").value_or("0s")),
                              t(core::get_attr(title, "duration").value_or("0s")),
                              t(core::get_attr(host, "offset").value_or("0s")),
                              t(core::get_attr(host, "start").value_or("0s"))});
    }
  }
  return out;
}

// Follows the sequence's format attribute to the format element with the same id and parses its
// frameDuration; throws when no format id matches.
Rational sequence_frame(xmlNode* root) {
  xmlNode* project = core::first_descendant(root, "project");
  xmlNode* seq = core::first_child_element(project, "sequence");
  const std::string fmt = core::get_attr(seq, "format").value_or("");
  for (xmlNode* f : core::descendants(root, "format"))
    if (core::get_attr(f, "id") == std::optional<std::string>(fmt)) {
      const std::string fd = core::get_attr(f, "frameDuration").value_or("");
      return t(fd);
    }
  throw std::runtime_error("no sequence format");
}

static void _drop_blank_text(xmlNode* n) {
  // next is saved before c may be removed, so the walk continues past removed nodes; only
  // whitespace-only text goes, and elements are searched recursively.
  for (xmlNode* c = n->children; c;) {
    xmlNode* next = c->next;
    if (c->type == XML_TEXT_NODE && xmlIsBlankNode(c))
      core::remove_node(c);
    else if (c->type == XML_ELEMENT_NODE)
      _drop_blank_text(c);
    c = next;
  }
}

std::string without_subtitles(const fs::path& file, const std::vector<std::string>& keep_effect_ids) {
  core::XmlDocPtr doc = core::parse_xml_file(file);
  xmlNode* root = core::root_element(doc.get());
  xmlNode* spine = _project_spine(root);
  for (xmlNode* host : core::child_elements(spine))
    for (xmlNode* title : core::child_elements(host, "title"))
      if (detail::is_positive_lane(core::get_attr(title, "lane"))) core::remove_node(title);
  if (xmlNode* res = core::first_child_element(root, "resources"))
    for (xmlNode* e : core::child_elements(res, "effect")) {
      const std::string id = core::get_attr(e, "id").value_or("");
      // An effect survives only when its id is listed in keep_effect_ids.
      if (std::find(keep_effect_ids.begin(), keep_effect_ids.end(), id) == keep_effect_ids.end())
        core::remove_node(e);
    }
  // Blank text is dropped after the removals, so the indentation that removed nodes leave behind
  // cannot make otherwise equal documents differ.
  _drop_blank_text(root);
  xmlBufferPtr buf = xmlBufferCreate();
  // Level 0 with format 0 serialises the root without adding indentation of its own.
  xmlNodeDump(buf, doc.get(), root, 0, 0);
  std::string out(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
  xmlBufferFree(buf);
  return out;
}

}  // namespace quillomark::subtitle_injector::tooltest
