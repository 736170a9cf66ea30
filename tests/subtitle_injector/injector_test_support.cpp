/*
 * Helpers behind the title injector tests: documents parsed from strings, a template search
 * pointed at a temporary home, a template written into either searched location, and element text
 * for comparing results.
 */
#include "injector_test_support.hpp"

#include "subtitle_injector/motion_template.hpp"
#include "testkit.hpp"

namespace quillomark::subtitle_injector::test_support {

core::XmlDocPtr parse_doc(const std::string& xml) { return core::parse_xml_memory(xml, "test.fcpxml"); }

xmlNode* root_of(const core::XmlDocPtr& doc) { return core::root_element(doc.get()); }

// Replaces the search locations with those derived from home, so only templates installed below it
// are found.
void use_home(InjectorState& st, const fs::path& home) { st.template_locations = template_locations(home.string()); }

fs::path template_path(const fs::path& home, TemplateSpot spot) {
  const fs::path tail = "Motion Templates.localized/Titles.localized/Quillomark/Quillomark_white/Quillomark_white.moti";
  if (spot == TemplateSpot::container)
    return home / "Library/Containers/com.apple.FinalCut/Data/Movies" / tail;
  return home / "Movies" / tail;
}

std::string fixture_template_text() {
  return testkit::read_text(testkit::fixture("subtitle_injector/Quillomark_white.moti"));
}

// Creates missing parent folders first; without content the fixture template text is written.
fs::path install_template(const fs::path& home, TemplateSpot spot, const std::optional<std::string>& content) {
  const fs::path p = template_path(home, spot);
  fs::create_directories(p.parent_path());
  testkit::write_text(p, content ? *content : fixture_template_text());
  return p;
}

// Values are joined unquoted with single spaces and a missing value prints as empty, giving for
// example id=r6 name=Lower Third.
std::string attrs_of(const xmlNode* n) {
  std::string out;
  for (const std::string& name : core::attr_names(n)) {
    if (!out.empty()) out += " ";
    out += name + "=" + core::get_attr(n, name).value_or("");
  }
  return out;
}

}  // namespace quillomark::subtitle_injector::test_support

namespace quillomark::subtitle_injector::test_support {
std::string node_xml(const xmlNode* n) {
  xmlBufferPtr buf = xmlBufferCreate();
  // Level 0 and format 0 dump the node with no indentation or added line breaks.
  xmlNodeDump(buf, n->doc, const_cast<xmlNode*>(n), 0, 0);
  std::string out(reinterpret_cast<const char*>(xmlBufferContent(buf)), static_cast<std::size_t>(xmlBufferLength(buf)));
  xmlBufferFree(buf);
  return out;
}
}  // namespace quillomark::subtitle_injector::test_support
