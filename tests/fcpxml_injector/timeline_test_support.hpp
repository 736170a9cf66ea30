#pragma once
// Shared pieces of the timeline core suites: small timelines written from
// parts, a run over one parsed document, captured diagnostic lines and DTD
// validation of what a test builds.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/xml.hpp"
#include "testkit.hpp"
#include "fcpxml_injector/timeline/run_state.hpp"

namespace quillomark::fcpxml_injector::test_support {

// The parts of a one-project timeline. Resources always hold the
// sequence's format r1, a long asset r2 ("talk", 36000 s on r1) and the
// title effect r3; `resources` adds more.
struct TimelineParts {
  std::string version = "1.11";
  std::string frame_duration = "1001/30000s";
  std::string tc_start = "0s";
  std::string tc_format = "NDF";
  std::string resources;  // further resource elements
  std::string spine;      // the spine's children
};
std::string timeline_xml(const TimelineParts& parts);

// Points a run's diagnostic lines at memory for the life of the object.
using LogCapture = testkit::LogCapture<RunState>;

// One parsed document and the run over it.
class Doc {
 public:
  // Parses and starts the run (set_timebase_from_root).
  explicit Doc(const std::string& xml);
  static Doc fixture(const std::string& name);  // tests/fixtures/fcpxml_injector/<name>
  xmlNode* root() const { return core::root_element(doc_.get()); }
  xmlDoc* doc() const { return doc_.get(); }
  // The first element of that tag with that attribute value (or the first
  // of that tag when `attr` is empty).
  xmlNode* find(const std::string& tag, const std::string& attr = {}, const std::string& value = {}) const;
  RunState st;

 private:
  core::XmlDocPtr doc_;
};

// "name=value" pairs in document order.
std::string attrs_of(const xmlNode* n);
// Tag names of the element children, space-separated.
std::string child_tags(const xmlNode* n);
// The element's markup.
std::string node_xml(const xmlNode* n);
// xmllint's complaint about the whole document against its version's DTD,
// empty when it is valid.
std::string dtd_errors(xmlDoc* doc, const std::string& version);

}  // namespace quillomark::fcpxml_injector::test_support
