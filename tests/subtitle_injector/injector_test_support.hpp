#pragma once
// Shared pieces of the title injector suites: documents from text, a
// captured log stream and a temporary home folder for the title template.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "core/xml.hpp"
#include "testkit.hpp"
#include "failure_kind.hpp"
#include "subtitle_injector/state.hpp"

namespace quillomark::subtitle_injector::test_support {

namespace fs = std::filesystem;

core::XmlDocPtr parse_doc(const std::string& xml);
xmlNode* root_of(const core::XmlDocPtr& doc);

// Points a run's diagnostic lines at memory for the life of the object.
using LogCapture = testkit::LogCapture<InjectorState>;

// Points the state's template search below `home`, as the tools do with the
// user's home folder.
void use_home(InjectorState& st, const fs::path& home);

enum class TemplateSpot { container, movies };

// Where the template lies below `home` in each searched location.
fs::path template_path(const fs::path& home, TemplateSpot spot);
// Writes the template (the fixture by default) there; returns its path.
fs::path install_template(const fs::path& home, TemplateSpot spot,
                          const std::optional<std::string>& content = std::nullopt);
std::string fixture_template_text();

// The attributes of an element as "name=value" in document order.
std::string attrs_of(const xmlNode* n);

}  // namespace quillomark::subtitle_injector::test_support

namespace quillomark::subtitle_injector::test_support {
// The element's markup (no formatting added).
std::string node_xml(const xmlNode* n);
}  // namespace quillomark::subtitle_injector::test_support
