#pragma once
// The ids a cut makes for what it copies onto the new pieces. A made id is
// the original id plus a suffix that says where the copy went; an input may
// already hold an id of that form (or the cut may keep an original id on a
// copy), so every made id is checked against the ids the document held
// when the cut began and against those made before it, and a further
// "_<n>" is added until it is free. The document must stay valid: one
// element per id, whatever the input happened to name its styles.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <libxml/tree.h>

namespace quillomark::fcpxml_injector {

class MadeIds {
 public:
  // Reads every id attribute under `root` (the whole document, before the
  // cut changes it).
  explicit MadeIds(const xmlNode* root);

  // `wanted`, or wanted + "_1", "_2", ... the first that is neither in the
  // document nor made already; it counts as taken from then on.
  std::string make(const std::string& wanted);

  // True the first time an original id is asked for: that copy may keep
  // it (its original leaves the document); every later copy needs a made
  // id.
  bool keep_first(const std::string& original_id);

  // The suffix the copy rooted at `copy` was renamed with, for the styles
  // it is given later; the copy must stay in the document.
  void note_suffix(const xmlNode* copy, std::string suffix);
  // The suffix of the nearest renamed copy holding `n` (itself included).
  std::optional<std::string> suffix_of(const xmlNode* n) const;

 private:
  std::unordered_set<std::string> taken_;
  // wanted -> the "_<n>" of the id last made for it (0: none or the plain one).
  std::unordered_map<std::string, std::size_t> last_suffix_;
  std::unordered_set<std::string> kept_;
  std::unordered_map<const xmlNode*, std::string> suffixes_;
};

}  // namespace quillomark::fcpxml_injector
