/*
 * Builds small FCPXML timelines from parts, parses them into a document paired with its run state,
 * and gives tests lookups, dumps and a DTD check. The Doc constructor sets the run's timebase from
 * the root as soon as the document is parsed, so a run is ready for validation or splitting once
 * it exists.
 */
#include "timeline_test_support.hpp"

#include <cstdlib>

#include "fcpxml_injector/timeline/frame_time.hpp"
#include "testkit.hpp"

namespace quillomark::fcpxml_injector::test_support {

std::string timeline_xml(const TimelineParts& parts) {
  // The fixed resources r1, r2 and r3 come before parts.resources, so added resources can refer to
  // them. The parts' spine becomes the children of the sequence's only spine.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n<fcpxml version=\"" + parts.version +
         "\">\n<resources>\n"
         "<format id=\"r1\" name=\"Sequence\" frameDuration=\"" +
         parts.frame_duration +
         "\" width=\"1920\" height=\"1080\"/>\n"
         "<asset id=\"r2\" name=\"talk\" uid=\"T1\" start=\"0s\" duration=\"36000s\" hasVideo=\"1\" format=\"r1\" "
         "hasAudio=\"1\" audioSources=\"1\" audioChannels=\"2\" audioRate=\"48000\">"
         "<media-rep kind=\"original-media\" src=\"file:///Volumes/Media/talk.mov\"/></asset>\n"
         "<effect id=\"r3\" name=\"Basic Title\" uid=\".../Titles.localized/Basic Title.localized/Basic Title.moti\"/>\n" +
         parts.resources +
         "</resources>\n<library>\n<event name=\"Talk\">\n<project name=\"Talk\">\n"
         "<sequence format=\"r1\" duration=\"36000s\" tcStart=\"" +
         parts.tc_start + "\" tcFormat=\"" + parts.tc_format +
         "\" audioLayout=\"stereo\" audioRate=\"48k\">\n<spine>\n" + parts.spine +
         "</spine>\n</sequence>\n</project>\n</event>\n</library>\n</fcpxml>\n";
}

Doc::Doc(const std::string& xml) : doc_(core::parse_xml_memory(xml, "test.fcpxml")) {
  // This runs in the body, after doc_ is initialized, because root() reads doc_.
  set_timebase_from_root(st, root());
}

Doc Doc::fixture(const std::string& name) {
  return Doc(testkit::read_text(testkit::fixture("fcpxml_injector/" + name)));
}

xmlNode* Doc::find(const std::string& tag, const std::string& attr, const std::string& value) const {
  for (xmlNode* n : core::descendants(root(), tag))
    if (attr.empty() || core::get_attr(n, attr) == value) return n;
  // When nothing matches, this records a non-fatal test failure and returns nullptr, so the test
  // goes on running.
  ADD_FAILURE() << "no <" << tag << "> with " << attr << "=" << value;
  return nullptr;
}

std::string attrs_of(const xmlNode* n) {
  std::string out;
  for (const std::string& name : core::attr_names(n)) {
    if (!out.empty()) out += " ";
    // An attribute with no readable value prints as "name=" with nothing after it.
    out += name + "=" + core::get_attr(n, name).value_or("");
  }
  return out;
}

std::string child_tags(const xmlNode* n) {
  std::string out;
  for (const xmlNode* c : core::child_elements(n)) {
    if (!out.empty()) out += " ";
    out += std::string(core::node_name(c));
  }
  return out;
}

std::string node_xml(const xmlNode* n) {
  xmlBufferPtr buf = xmlBufferCreate();
  // Level 0 with formatting off dumps the markup as it is, with no added indentation.
  xmlNodeDump(buf, n->doc, const_cast<xmlNode*>(n), 0, 0);
  // The copy takes the buffer's length, so it does not depend on a terminating NUL.
  std::string out(reinterpret_cast<const char*>(xmlBufferContent(buf)), static_cast<std::size_t>(xmlBufferLength(buf)));
  xmlBufferFree(buf);
  return out;
}

std::string dtd_errors(xmlDoc* doc, const std::string& version) {
  // The serialized file lives in a temporary directory that exists only for this call.
  testkit::TempDir dir;
  const auto path = dir / "out.fcpxml";
  testkit::write_text(path, core::serialize_fcpxml(doc));
  return testkit::fcpxml_dtd_errors(path, version);
}

}  // namespace quillomark::fcpxml_injector::test_support
