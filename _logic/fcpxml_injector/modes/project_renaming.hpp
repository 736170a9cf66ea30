#pragma once
// The new project's name and the clean-up of the library-level parts of an
// export. The editor must never get a timeline back under the name of the
// one it came from: every mode names the project after its base name and
// a time-stamped suffix that tells which mode produced it.
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include <libxml/tree.h>

namespace quillomark::fcpxml_injector {

// Suffix templates of the modes; %H, %M and %S are filled from the local
// clock at the renaming.
inline constexpr std::string_view SUFFIX_QUILLOMARK = "_quillomark_%H%M%S";
inline constexpr std::string_view SUFFIX_REVIEW = "_review_%H%M%S";
inline constexpr std::string_view SUFFIX_CHAPTERS = "_chapters_%H%M%S";
inline constexpr std::string_view SUFFIX_SUBTITLES = "_subtitles_%H%M%S";

// The first project of the document (`root` itself when it is one), or
// nullptr.
xmlNode* find_project(xmlNode* root);

// The first project of the document; without one, the noProject
// ConstraintViolation. No mode catches it: the helper application expects
// a document without a project to end as an unexpected failure (exit 1,
// no wire line) whichever mode it was given to, so a mode that checks for
// the project before its work raises the same failure as the renaming.
xmlNode* require_project(xmlNode* root);

// Names the first project of the document: the base is `name_override`
// when it is a non-empty text, else the project's name ("project" without
// one) with one old suffix (_review_, _quillomark_, _chapters_ or
// _subtitles_ and six digits at the very end) removed; the new name is the
// base followed by the suffix template filled from `now` (the local time
// of the call when absent). Returns the new name. A document without a project is
// require_project's failure, and a name XML cannot hold (require_xml_text)
// std::invalid_argument; either way nothing changes.
std::string rename_project(xmlNode* root, std::string_view suffix_template = SUFFIX_QUILLOMARK,
                           const std::optional<std::string>& name_override = std::nullopt,
                           const std::optional<std::tm>& now = std::nullopt);

// Removes the `location` of the first library, when it has one.
void strip_library_location(xmlNode* root);

// Removes every smart collection below the root (the editor would add a
// renamed copy of each at every import); when it removed any, says
// "[strip] smart-collection <n>개 제거" on `log`. Returns how many.
int strip_smart_collections(xmlNode* root, std::FILE* log = stderr);

namespace detail {

// `name` without one old suffix at its very end.
std::string without_old_suffix(std::string_view name);

// The template with %H, %M and %S replaced by the two-digit hour, minute
// and second of `t`; any other text is kept as it stands.
std::string fill_time_fields(std::string_view suffix_template, const std::tm& t);

}  // namespace detail

}  // namespace quillomark::fcpxml_injector
