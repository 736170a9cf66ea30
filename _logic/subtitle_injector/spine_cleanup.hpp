#pragma once
// Small tree operations around the spine: the title name pattern, the
// subtitle lane above the connected clips, the spine lookup, removal of an
// earlier run's titles (and of nothing other items use of them) and the
// insertion point of a new title.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/id_refs.hpp"
#include "core/xml.hpp"
#include "subtitle_injector/state.hpp"
#include "subtitle_injector/title_cards.hpp"

namespace quillomark::subtitle_injector {

// set_subtitle_name_format(InjectionSettings&, ...) is declared with the
// settings (state.hpp); the same for an injection already under way:
void set_subtitle_name_format(InjectorState& st, std::string_view fmt);

// SUBTITLE_LANE becomes one above the highest lane of the spine children's
// connected items other than titles (at least 1); prints the "[lane]" line
// and returns the lane text. Throws the spine failure of detail::find_spine.
std::string compute_and_set_subtitle_lane(InjectorState& st, const xmlNode* root);

// The spine the subtitles go onto: the project's own (core::project_spine),
// never one inside the resources. Without a project (a bare clip export)
// the first sequence's, with a warning when the document holds several
// spines. Throws a value error (InjectorFailure)
// ("spine 못 찾음 - 유효한 FCPXML 인지 확인").
namespace detail {
xmlNode* find_spine(const InjectorState& st, const xmlNode* root);
}  // namespace detail

// What the clean-up of earlier titles left and took beyond its count, for
// the run's lines.
namespace detail {
struct TitleCleanup {
  // Of the titles removed, those the subtitle injection did not write (a
  // lower third of the user's): the source keeps them.
  long long not_own = 0;
  // When set, told of each of those titles just before it goes, while it
  // still stands on its host (so the run's lines can name and place it).
  std::function<void(const xmlNode* title)> not_own_going;
  // The title cards left on the spine's gaps, in document order.
  std::vector<const xmlNode*> kept_cards;
};
}  // namespace detail

// Which titles the clean-up of earlier titles takes out of a spine: a
// title on a positive lane that is a direct child of the spine or of one
// of its title-carrying clips, but a title card on a gap (`keeps_title`
// tells them; none: the card rule, TitleCards), and a title on a positive
// lane the subtitle injection wrote, on whatever other child of the spine
// it lies (a gap a cut kept only for a title, holding nothing). The
// clean-up asks this of every title it visits; a run that must know
// beforehand what its clean-up will take (a cut that leaves out what only
// such titles hold) asks it too, with the same `keeps_title`.
class TitleCleanupRule {
 public:
  explicit TitleCleanupRule(const xmlNode* spine, bool (*keeps_title)(const xmlNode* title) = nullptr);

  // One title's verdict, with what the clean-up's report says of it.
  struct Verdict {
    bool goes = false;       // the clean-up takes it out
    bool not_own = false;    // it goes, and the injection did not write it
    bool kept_card = false;  // it stays, a card on a gap
  };
  Verdict judge(const xmlNode* title) const;
  // Whether the clean-up takes `title` out of the spine.
  bool takes_out(const xmlNode* title) const { return judge(title).goes; }

 private:
  const xmlNode* spine_;
  bool (*keeps_title_)(const xmlNode* title);
  TitleCards cards_;
};

// Removes every title the rule above (with `keeps_title`) takes out of
// `spine`; returns how many. With `removed`, copies of the definitions
// that went with them (their text styles, their tracked shapes) are added
// there first; with `report`, what the clean-up took and left is added there.
namespace detail {
long long remove_existing_titles(xmlNode* spine, core::DefinitionCopies* removed = nullptr,
                                 bool (*keeps_title)(const xmlNode* title) = nullptr, TitleCleanup* report = nullptr);
}  // namespace detail

// Another item may have used a removed title's definition (a caption its
// style): every reference in the document under `root` left naming one of
// `removed` brings it back, once, under its own id, into the first item
// that refers to it (a style into that title or caption, a shape into the
// object tracker of the element that follows it), so that reference and
// every other one read as before. Returns the number of references that
// brought one back.
namespace detail {
int resolve_removed_refs(xmlNode* root, const core::DefinitionCopies& removed);
}  // namespace detail

// Children that the document type puts after a clip's connected items:
// markers, ratings, keywords and metadata, and also the audio channel
// sources and the filters, which exported clips often carry. A title placed
// after a filter makes the document invalid.
namespace detail {
bool follows_connected_items(const xmlNode* n);
}  // namespace detail

// Inserts the title into the clip ahead of its trailing children, after
// everything else. Returns the title.
namespace detail {
xmlNode* append_to_asset_clip(xmlNode* asset_clip, core::XmlNodePtr title);
}  // namespace detail

// Records the highest N of the "ts_sub_N" ids in the document (0 for none)
// so that new style ids continue past it. Call after the clean-up, before
// the first title is built.
namespace detail {
void reserve_style_ids(InjectorState& st, const xmlNode* root);
}  // namespace detail

// A lane of 1 or more written as decimal digits, optionally after a minus sign.
namespace detail {
bool is_positive_lane(const std::optional<std::string>& lane);
}  // namespace detail

}  // namespace quillomark::subtitle_injector
