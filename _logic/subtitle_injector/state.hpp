#pragma once
// The title injector's state of one injection, the settings a caller gives
// it and the template cache a caller keeps between injections.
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

// The title template's style read from disk, worth keeping between
// injections: the caller owns it (the timeline injector for its process, a
// state made without one for its own life). Keyed by the template's path
// and modification time, so a changed template is read again.
struct TemplateCache {
  struct Entry {
    std::string path;
    double mtime = 0.0;
    StyleMap style;
  };
  std::optional<Entry> entry;
  // The last template found that could not be used (no XML, no text style
  // block) and the warning its reading gave. Every title asks for the
  // template, and reading a hostile one can take a while: it is read once,
  // and each title after the first gets the same warning without a read.
  // `entry` keeps the last template that could be used.
  struct Unusable {
    std::string path;
    double mtime = 0.0;
    std::string warning;
  };
  std::optional<Unusable> unusable;
};

// What a caller chooses for an injection.
struct InjectionSettings {
  // Title name pattern; "{n}" becomes the title's number. Change it with
  // set_subtitle_name_format, which ignores patterns without "{n}".
  std::string name_format{DEFAULT_SUBTITLE_NAME_FORMAT};
  // Where the diagnostic lines go (standard error for the tools).
  std::FILE* log = stderr;
  // Where the title template may lie, first found wins (template_locations
  // of the user's home folder); none: titles use the fallback style.
  std::vector<std::string> template_locations = {};
  // Which titles on a lane of a gap the clean-up of earlier subtitles
  // leaves as the user's title cards; none: the card rule (TitleCards, title_cards.hpp),
  // judged on the tree as it stands. A caller that knows the cards from
  // before it changed the tree says so here.
  bool (*keeps_title)(const xmlNode* title) = nullptr;
  // Whether the document the caller read held any title, for a caller that
  // changed the tree before the injection (a cut that took titles out with
  // their clips): the style line tells a source that held none by it. None:
  // the tree handed in is that document.
  std::optional<bool> source_held_titles = std::nullopt;
};

// The state of one injection, passed through its calls: made from the
// caller's settings and template cache when the injection starts, so two
// injections in one process are as independent as two processes. One
// injection at a time may use a state object.
struct InjectorState {
  explicit InjectorState(TemplateCache& templates, const InjectionSettings& settings = {});
  // With a template cache of its own, for the life of the state.
  InjectorState() : InjectorState(own_templates_) {}
  InjectorState(const InjectorState&) = delete;
  InjectorState& operator=(const InjectorState&) = delete;

  // Lane of every new title; recomputed at the start of every injection.
  std::string SUBTITLE_LANE = "1";
  // Title name pattern of this injection.
  std::string SUBTITLE_NAME_FORMAT;
  // Style taken from the project for this injection (none: template).
  std::optional<InheritedStyle> INHERITED_STYLE;
  // The sequence timescale exactly as the document writes it (0: not read).
  Rational SEQ_RAW_TIMESCALE = 0;
  // Highest N of the "ts_sub_N" ids left in the document after the clean-up:
  // new style ids continue past it, so an id that survives the clean-up
  // (a title of an earlier run on lane 0, in another storyline...) is
  // never repeated. Set by reserve_style_ids.
  Rational style_id_base = 0;
  std::FILE* log = stderr;
  // Where the title template may lie, in the order they are searched.
  std::vector<std::string> template_locations;
  // The settings' keeps_title and source_held_titles.
  bool (*keeps_title)(const xmlNode* title) = nullptr;
  std::optional<bool> source_held_titles;
  TemplateCache& templates;

 private:
  TemplateCache own_templates_;
};

// A non-empty pattern holding "{n}" becomes the settings' title name
// format; any other text is ignored silently.
void set_subtitle_name_format(InjectionSettings& settings, std::string_view fmt);

// Writes tag + msg as one flushed line on the state's log stream.
void log_line(const InjectorState& st, std::string_view tag, std::string_view msg);

// Python's list display of texts: ['a', 'b'], [] when empty; each item in
// repr form (single quotes, double quotes when the text holds a single
// quote and no double quote), its controls as the status lines escape
// them (core::quoted_text). A null item is written None.
std::string py_list(const std::vector<std::optional<std::string>>& items);
std::string py_list(const std::vector<std::string>& items);

}  // namespace quillomark::subtitle_injector
