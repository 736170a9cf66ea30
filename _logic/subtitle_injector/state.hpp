#pragma once
// The title injector's run state, kept together in one object so that its
// own command line and the timeline injector drive the same code in-process.
// One injection at a time may use a state object.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/rational.hpp"
#include "core/xml.hpp"
#include "subtitle_injector/constants.hpp"

namespace quillomark::subtitle_injector {

// Every time of the injector is an exact rational number of seconds.
using core::Rational;

// Ordered text-style attribute map (name, value), in insertion order.
using StyleMap = std::vector<std::pair<std::string, std::string>>;

// The effect a title already in the project is rendered with.
struct EffectInfo {
  std::string name;                // may be empty
  std::string uid;                 // never empty
  std::optional<std::string> src;  // present only when non-empty in the source
};

// The look of the first title already in the project. Each part is present
// only when the source had it; the record as a whole is never empty (an
// absent record stands for "nothing to inherit"). The element copies belong
// to the record and to no document: whoever inserts one inserts a further
// copy of its own.
struct InheritedStyle {
  std::optional<StyleMap> text_style_attrs;
  core::XmlNodePtr text_style_def_node;    // null when absent
  std::vector<core::XmlNodePtr> title_params;  // empty when absent
  std::optional<EffectInfo> effect_info;

  bool empty() const {
    return !text_style_attrs && !text_style_def_node && title_params.empty() && !effect_info;
  }
};

// One cached reading of the Motion title template.
struct MotiStyleCacheEntry {
  std::string path;
  double mtime = 0.0;
  StyleMap style;
};

struct InjectorState {
  // Lane of every new title; recomputed at the start of every injection.
  std::string SUBTITLE_LANE = "1";
  // Title name pattern; "{n}" becomes the title's number. Changed only by
  // set_subtitle_name_format and never reset.
  std::string SUBTITLE_NAME_FORMAT{DEFAULT_SUBTITLE_NAME_FORMAT};
  // Style taken from the project for the current injection (none: template).
  std::optional<InheritedStyle> _INHERITED_STYLE;
  // The sequence timescale exactly as the document writes it (0: not read).
  Rational _SEQ_RAW_TIMESCALE = 0;
  // Template style keyed by path and modification time; lives as long as the state.
  std::optional<MotiStyleCacheEntry> _MOTI_STYLE_CACHE;
  // Highest N of the "ts_sub_N" ids left in the document after the clean-up:
  // new style ids continue past it, so an id that survives the clean-up
  // (a title of an earlier run on lane 0, in another storyline...) is
  // never repeated. Set by _reserve_style_ids.
  Rational style_id_base = 0;
  // Where the diagnostic lines go (standard error for the tools).
  std::FILE* log = stderr;
};

// The process-wide state the tools use.
InjectorState& default_state();

// Writes tag + msg as one flushed line on the state's log stream.
void log_line(const InjectorState& st, std::string_view tag, std::string_view msg);

// Python's list display of texts: ['a', 'b'], [] when empty; each item in
// repr form (single quotes, double quotes when the text holds a single
// quote and no double quote). A null item is written None.
std::string py_list(const std::vector<std::optional<std::string>>& items);
std::string py_list(const std::vector<std::string>& items);
std::string py_repr(std::string_view text);

}  // namespace quillomark::subtitle_injector
