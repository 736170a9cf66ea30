#pragma once
// The references of a written timeline, read back: what the editor refuses
// (an id held twice, a reference naming nothing or an element of the wrong
// kind) and whether each styled text still looks as it did in the source.
// Both injectors' tool suites use these.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace quillomark::reftest {

// One line per fault: an id held by more than one element, a text style's
// reference naming no text-style-def, a transform's or mask's tracking
// naming no tracking-shape.
std::vector<std::string> reference_faults(const std::filesystem::path& written);

struct StyleComparison {
  // "<item>: <text>: <look before> -> <look after>" for each styled text
  // whose look changed.
  std::vector<std::string> changed;
  // The items (by name) whose styled texts were compared.
  std::set<std::string> compared;
};

// Compares the look of every styled text of a title or caption in
// `written` with the text of the same item name and words in `source`. A
// look is the definition the text's style names (through the styles that
// one names in turn), its ids aside; a text whose style names nothing has
// none.
StyleComparison compare_styles(const std::filesystem::path& source, const std::filesystem::path& written);

// The editor's DTD checks of `written` that `source` passes: a source that
// breaks the DTD on purpose (a hostile id) can give no valid timeline, but
// the run must add no fault of its own. Each fault is the validator's
// message without its file and line.
std::vector<std::string> dtd_faults_beyond(const std::filesystem::path& source, const std::filesystem::path& written,
                                           const std::string& version);

}  // namespace quillomark::reftest
