/*
 * Builds the new project name and strips library-level parts of an export. rename_project finds
 * the project through require_project and takes the override, or the old name minus one earlier
 * stamp (detail::without_old_suffix). It appends the clock-filled template and checks the result
 * with require_xml_text before setting it, so a refused name leaves the project untouched. Both
 * strip functions edit the tree in place and do nothing on a null root.
 */
#include "fcpxml_injector/modes/project_renaming.hpp"

#include <array>
#include <vector>

#include "core/log.hpp"
#include "core/xml.hpp"
#include "fcpxml_injector/modes/xml_text.hpp"
#include "fcpxml_injector/timeline/violation.hpp"

namespace quillomark::fcpxml_injector {

namespace {

bool _is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::string _two_digits(int v) {
  // Only the last two decimal digits are written: 7 gives "07" and 123 gives "23".
  const std::array<char, 2> d{static_cast<char>('0' + (v / 10) % 10), static_cast<char>('0' + v % 10)};
  return std::string(d.data(), d.size());
}

std::tm _local_now() {
  const std::time_t t = std::time(nullptr);
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

}  // namespace

namespace detail {

std::string without_old_suffix(std::string_view name) {
  // "_" word "_" and exactly six digits, ending the name.
  constexpr std::size_t DIGITS = 6;
  // A name of six characters or fewer cannot carry a stamp and comes back unchanged.
  if (name.size() < DIGITS + 1) return std::string(name);
  const std::size_t digits_at = name.size() - DIGITS;
  for (std::size_t i = digits_at; i < name.size(); ++i)
    if (!_is_ascii_digit(name[i])) return std::string(name);
  // Example: for "talk_review_123456" the head is "talk_review_", which ends with "_review_", so
  // the result is "talk"; "a_review_111111_quillomark_222222" loses only the last stamp and gives
  // "a_review_111111".
  const std::string_view head = name.substr(0, digits_at);
  // Every mode's own word, so a second run of any mode replaces the
  // stamp of the first instead of stacking a second one behind it.
  for (std::string_view word : {"_review_", "_quillomark_", "_chapters_", "_subtitles_"}) {
    if (head.size() >= word.size() && head.substr(head.size() - word.size()) == word)
      return std::string(head.substr(0, head.size() - word.size()));
  }
  return std::string(name);
}

std::string fill_time_fields(std::string_view suffix_template, const std::tm& t) {
  std::string out;
  for (std::size_t i = 0; i < suffix_template.size(); ++i) {
    const char c = suffix_template[i];
    // A '%' that ends the template, or is followed by anything but H, M or S, is copied as it
    // stands; "_review_%H%M%S" at 09:05:30 becomes "_review_090530".
    if (c == '%' && i + 1 < suffix_template.size()) {
      const char field = suffix_template[i + 1];
      if (field == 'H' || field == 'M' || field == 'S') {
        out += _two_digits(field == 'H' ? t.tm_hour : field == 'M' ? t.tm_min : t.tm_sec);
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace detail

xmlNode* find_project(xmlNode* root) {
  // The root itself is tested first, so a document whose root is a project returns it without a
  // search.
  return root ? (core::is_element(root, "project") ? root : core::first_descendant(root, "project")) : nullptr;
}

xmlNode* require_project(xmlNode* root) {
  xmlNode* project = find_project(root);
  if (!project) throw ConstraintViolation(ViolationCode::noProject, "<project>를 찾을 수 없다");
  return project;
}

std::string rename_project(xmlNode* root, std::string_view suffix_template,
                           const std::optional<std::string>& name_override, const std::optional<std::tm>& now) {
  xmlNode* project = require_project(root);
  // An empty override counts as none and falls back to the document's own name.
  const std::string base = name_override && !name_override->empty()
                               ? *name_override
                               : detail::without_old_suffix(core::get_attr(project, "name").value_or("project"));
  // Passing `now` makes the suffix fixed; otherwise it comes from the local clock at this call.
  const std::string new_name = base + detail::fill_time_fields(suffix_template, now ? *now : _local_now());
  // Checked before set_attr, so a name that throws leaves the attribute unchanged.
  require_xml_text(new_name);
  core::set_attr(project, "name", new_name);
  return new_name;
}

void strip_library_location(xmlNode* root) {
  if (!root) return;
  xmlNode* library = core::is_element(root, "library") ? root : core::first_descendant(root, "library");
  if (library) core::remove_attr(library, "location");
}

int strip_smart_collections(xmlNode* root, std::FILE* log) {
  if (!root) return 0;
  // Every collection counts; removing the outermost ones takes any nested
  // in them along, each with the blank text after it.
  const std::vector<xmlNode*> all = core::descendants(root, "smart-collection");
  std::vector<xmlNode*> outermost;
  for (xmlNode* collection : all) {
    bool nested = false;
    // Walks up the ancestors, stopping below the root; a collection inside another is left for its
    // ancestor's removal, which takes it along.
    for (const xmlNode* up = collection->parent; up && up != root && !nested; up = up->parent)
      nested = core::is_element(up, "smart-collection");
    if (!nested) outermost.push_back(collection);
  }
  for (xmlNode* collection : outermost) {
    // The tail is cleared first, so no blank line stays where the collection was.
    core::set_element_tail(collection, std::nullopt);
    core::remove_node(collection);
  }
  // The count includes nested collections, not only the removed outermost ones.
  const int removed = static_cast<int>(all.size());
  if (removed != 0) core::write_line(log, "", "[strip] smart-collection " + std::to_string(removed) + "개 제거");
  return removed;
}

}  // namespace quillomark::fcpxml_injector
