#pragma once
// Which titles on a gap are the user's title cards, a rule both injectors
// share: the subtitle clean-up leaves a card where it is, and the timeline
// injector's duration clamp never lengthens one.
//
// A title card is a title on a lane of a gap whose connected items show no
// picture: a gap holding nothing, or only sound (a music bed, a sound
// effect, a voice-over). A gap with connected picture (b-roll) holds
// subtitles instead, as a clip does. On a gap holding only sound a title
// the subtitle injection wrote is no card: a voice-over over black carries
// subtitles, and a later run replaces them. The injection's titles are
// known by the role it gives every one (SUBTITLE_ROLE), or by a reference
// to the effect of its title template; never by their start, which is
// where the editor starts its own titles too.
#include <string>
#include <unordered_map>

#include <libxml/tree.h>

namespace quillomark::subtitle_injector {

// The card rule over one document, with what it looks up there (the
// assets' pictures, the template's effect) read from the resources once,
// so judging every title of a long timeline costs one pass over them.
// Build it over the document as it stands when its titles are judged; the
// titles judged must belong to that document.
class TitleCards {
 public:
  // Over the document `node` belongs to (any node of it).
  explicit TitleCards(const xmlNode* node);

  // A title with a lane attribute directly on a gap that shows no picture,
  // not one the subtitle injection wrote.
  bool is_title_card(const xmlNode* title) const;

  // A title the subtitle injection wrote: it carries the run's role, or it
  // references the effect of the title template. A later run takes it out
  // wherever it lies.
  bool is_injected_subtitle(const xmlNode* title) const;

 private:
  bool shows_picture(const xmlNode* item) const;
  bool asset_clip_picture(const xmlNode* clip) const;
  bool shows_no_picture(const xmlNode* gap) const;

  // By id, the first of the resources' assets with it: whether it has video.
  std::unordered_map<std::string, bool> asset_has_video_;
  // By id, the first of the resources' effects with it: whether it is the
  // subtitle template's.
  std::unordered_map<std::string, bool> effect_is_template_;
};

}  // namespace quillomark::subtitle_injector
