#include "fcpxml_injector/mapping/grid_selfcheck.hpp"

#include <string_view>
#include <unordered_map>

#include "boundary_rules/boundary_rules.hpp"
#include "core/escape_controls.hpp"
#include "core/fcp_time.hpp"
#include "core/json.hpp"
#include "core/numbers.hpp"
#include "core/project_timeline.hpp"
#include "core/quoted_text.hpp"
#include "core/rational.hpp"
#include "core/text.hpp"
#include "core/xml.hpp"
#include "fcpxml_injector/timeline/quantisers.hpp"

namespace quillomark::fcpxml_injector {

namespace {

using core::Rational;

constexpr std::size_t MAX_VIOLATIONS = 20;

// The check's own reading of a time attribute.
Rational _fr(const std::optional<std::string>& text) {
  return core::parse_time(text ? std::optional<std::string_view>(*text) : std::nullopt, core::TimeGrammar::grid_check);
}

// The formats, assets and media the check looks up, found by its own walk.
class DocumentLookups {
 public:
  explicit DocumentLookups(const xmlNode* root) {
    if (root) walk(root);
  }

  // The frame duration of a format reference; nullopt for an empty
  // reference, an unknown format, or one without a frameDuration.
  std::optional<Rational> format_fd(std::string_view ref) const {
    if (ref.empty()) return std::nullopt;
    const xmlNode* format = find(formats_, ref);
    if (!format) return std::nullopt;
    const auto fd = core::get_attr(format, "frameDuration");
    if (!fd || fd->empty()) return std::nullopt;
    return _fr(fd);
  }
  // The source frame of a parent: its own format, its asset's, its
  // multicam's, else the sequence frame.
  Rational source_fd(const xmlNode* parent, const Rational& seq) const {
    if (auto fd = format_fd(core::get_attr(parent, "format").value_or(""))) return *fd;
    const std::string ref = core::get_attr(parent, "ref").value_or("");
    if (!ref.empty()) {
      if (const xmlNode* asset = find(assets_, ref))
        if (auto fd = format_fd(core::get_attr(asset, "format").value_or(""))) return *fd;
      if (const xmlNode* media = find(media_, ref))
        if (const xmlNode* multicam = core::first_child_element(media, "multicam"))
          if (auto fd = format_fd(core::get_attr(multicam, "format").value_or(""))) return *fd;
    }
    return seq;
  }

 private:
  using Map = std::unordered_map<std::string, const xmlNode*>;
  static const xmlNode* find(const Map& map, std::string_view id) {
    const auto it = map.find(std::string(id));
    return it == map.end() ? nullptr : it->second;
  }
  void walk(const xmlNode* parent) {
    for (const xmlNode* n = parent->children; n; n = n->next) {
      if (n->type != XML_ELEMENT_NODE) continue;
      const std::string_view name = core::node_name(n);
      if (name == "format" || name == "asset" || name == "media") {
        if (auto id = core::get_attr(n, "id"))
          (name == "format" ? formats_ : name == "asset" ? assets_ : media_).emplace(*id, n);
      }
      walk(n);
    }
  }
  Map formats_, assets_, media_;
};

bool _has_nested_lane_child(const xmlNode* asset_clip) {
  for (const xmlNode* inner : core::child_elements(asset_clip, "asset-clip"))
    for (const xmlNode* c : core::child_elements(inner))
      if (core::get_attr(c, "lane")) return true;
  return false;
}

// How far a start lies past the sequence frame nearest it: zero on a
// frame; otherwise where frame 0 of the item's own time lies, its frames
// being the start plus whole frames (as OwnTime counts them).
Rational _own_time_shift(const Rational& start, const Rational& seq) {
  return start - core::round_half_even(start / seq) * seq;
}

class Checker {
 public:
  Checker(const DocumentLookups& docs, Rational seq, const xmlNode* spine, GridReport& report)
      : docs_(docs), seq_(std::move(seq)), spine_(spine), report_(report) {}

  void check_parent(const xmlNode* parent) {
    if (core::is_element(parent, "asset-clip") && _has_nested_lane_child(parent)) ++report_.struct_bad;
    if (!core::first_child_element(parent, "title")) return;
    // Where the parent's own time stands on the timeline: its offset
    // carried up through every item that holds it, so a title inside a
    // compound clip or a connected item is judged where it shows.
    const Rational parent_offset = timeline_origin(parent);
    const Rational parent_start = _fr(core::get_attr(parent, "start"));
    const Rational src = docs_.source_fd(parent, seq_);
    const xmlNode* conform = core::first_child_element(parent, "conform-rate");
    const bool active = conform && !detail::conform_inactive(conform);
    // A gap has no media of its own, so no source grid: its time is the
    // timeline's, moved by its start, and a title on it is on the grid when
    // it lands on a frame of the timeline. Its start need not be one (the
    // editor starts gaps at a whole hour, off every 1000/1001 grid).
    const bool gap = core::is_element(parent, "gap");
    for (const xmlNode* title : core::child_elements(parent, "title")) {
      const std::int64_t idx = ++report_.titles;
      const auto offset_text = core::get_attr(title, "offset");
      const auto duration_text = core::get_attr(title, "duration");
      const Rational offset = _fr(offset_text);
      const Rational duration = _fr(duration_text);

      std::string axes;
      const Rational q = duration / seq_;
      if (!q.is_integer()) {
        ++report_.dur_bad;
        record("dur", idx, duration_text, q);
        axes = "dur";
      }
      const Rational x = gap ? (parent_offset + offset - parent_start) / seq_
                             : offset_position(offset, parent_offset, parent_start, src, active);
      if (!x.is_integer()) {
        ++report_.off_bad;
        record("off", idx, offset_text, x);
        axes += axes.empty() ? "off" : "+off";
      }
      if (!axes.empty() && !report_.first)
        report_.first = FirstFinding{idx, core::get_attr(title, "name"), place_of(title), axes};
    }
  }

 private:
  // The title's place in frames; whole when the offset is on its grid.
  Rational offset_position(const Rational& offset, const Rational& parent_offset, const Rational& parent_start,
                           const Rational& src, bool active) const {
    Rational x;
    if (active) {
      // One source frame counts as k sequence frames under conform scaling.
      const Rational k = boundary_rules::conform_step_frames(src, seq_);
      x = offset / (k * src);
      if (x.is_integer()) x = parent_offset / seq_ + (offset - parent_start) / src;
    } else {
      x = (parent_offset + offset - parent_start) / seq_;
      const Rational ntsc(1001);
      if (x.is_integer() && core::is_multiple_of(seq_.num(), ntsc) && core::is_multiple_of(src.num(), ntsc)) {
        // The offset must itself be on a frame: of the parent's own time,
        // which counts from its start where that lies between frames.
        const Rational own = (offset - _own_time_shift(parent_start, seq_)) / seq_;
        if (!own.is_integer()) x = own;
      }
    }
    if (auto verdict = boundary_rules::valid_offset(offset, parent_start, parent_offset, seq_, src, active))
      x = *verdict ? Rational(0) : Rational(1, 2);
    return x;
  }

  void record(const char* axis, std::int64_t idx, const std::optional<std::string>& value, const Rational& frames) {
    if (report_.violations.size() >= MAX_VIOLATIONS) return;
    report_.violations.push_back({axis, idx, value, core::round_to(frames.to_double(), 4)});
  }

  // Where the moment `at` of `item`'s own time shows on the timeline
  // (counted as the storyline's items' offsets are, tcStart included): an
  // item shows its own time from `start` at its `offset`, a conform-scaled
  // one a source frame per sequence frame, its offset counting in the time
  // of what holds it; a storyline inside an item is in that item's time.
  // The storyline itself shows its time as it is.
  Rational on_timeline(const xmlNode* item, Rational at) const {
    for (; item && item != spine_; item = core::parent_element(item)) {
      if (core::is_element(item, "spine")) continue;
      const xmlNode* conform = core::first_child_element(item, "conform-rate");
      Rational into = at - _fr(core::get_attr(item, "start"));
      if (conform && !detail::conform_inactive(conform) && !core::is_element(item, "gap"))
        into = into / docs_.source_fd(item, seq_) * seq_;
      at = _fr(core::get_attr(item, "offset")) + into;
    }
    return at;
  }

  // Where a parent's offset stands on the timeline: as written for an item
  // of the storyline, carried up through what holds it for one deeper.
  Rational timeline_origin(const xmlNode* parent) const {
    const Rational offset = _fr(core::get_attr(parent, "offset"));
    if (parent == spine_) return offset;
    const xmlNode* holder = core::parent_element(parent);
    return holder == spine_ ? offset : on_timeline(holder, offset);
  }

  // Where `title` begins on the timeline, from tcStart. Only for the line:
  // a time that cannot be read tells no place.
  std::optional<Rational> place_of(const xmlNode* title) const {
    try {
      const Rational at = on_timeline(core::parent_element(title), _fr(core::get_attr(title, "offset")));
      const xmlNode* sequence = core::parent_element(spine_);
      return at - _fr(sequence ? core::get_attr(sequence, "tcStart") : std::nullopt);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  const DocumentLookups& docs_;
  Rational seq_;
  const xmlNode* spine_;
  GridReport& report_;
};

// Every element of the storyline holds titles the check reads: its clips
// and gaps, and what they hold (the video or audio a compound clip wraps,
// a connected clip, a title), in document order, each before what it
// holds.
void _walk_parents(const xmlNode* n, Checker& checker) {
  checker.check_parent(n);
  for (const xmlNode* c = n->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) _walk_parents(c, checker);
}

}  // namespace

core::Json grid_report_json(const GridReport& report) {
  core::Json violations = core::Json::array();
  for (const GridViolation& v : report.violations) {
    core::Json item = core::Json::object();
    item["axis"] = v.axis;
    item["idx"] = v.idx;
    item["value"] = v.value ? core::Json(*v.value) : core::Json(nullptr);
    item["frames"] = v.frames;
    violations.push_back(std::move(item));
  }
  core::Json out = core::Json::object();
  out["titles"] = report.titles;
  out["dur_bad"] = report.dur_bad;
  out["off_bad"] = report.off_bad;
  out["seq_fd"] = report.seq_fd;
  out["violations"] = std::move(violations);
  out["struct_bad"] = report.struct_bad;
  return out;
}

std::string selfcheck_line(const GridReport& report) {
  std::string line = "[selfcheck] titles=" + std::to_string(report.titles) +
                     " dur_bad=" + std::to_string(report.dur_bad) + " off_bad=" + std::to_string(report.off_bad) +
                     " seq_fd=" + report.seq_fd + " " + (report.passed() ? "PASS" : "FAIL");
  if (report.passed() || !report.first) return line;
  const FirstFinding& first = *report.first;
  line += " (첫 위반: #" + std::to_string(first.idx);
  if (first.name) line += " " + core::quoted_text(*first.name);
  if (first.place) line += ", 타임라인 " + core::seconds_text(*first.place);
  return line + ", " + first.axes + ")";
}

namespace detail {

GridReport selfcheck_grid(const xmlNode* root) {
  GridReport report;
  const DocumentLookups docs(root);
  // The storyline the run edited: the project's, never a compound clip's
  // in the resources.
  const xmlNode* sequence = core::project_sequence(root);
  if (!sequence) {
    report.seq_fd = "no-sequence";
    return report;
  }
  const auto seq = docs.format_fd(core::get_attr(sequence, "format").value_or(""));
  if (!seq) {
    report.seq_fd = "unknown";
    return report;
  }
  report.seq_fd = seq->num().to_string() + "/" + seq->den().to_string();
  const xmlNode* spine = core::first_child_element(sequence, "spine");
  if (!spine) return report;
  Checker checker(docs, *seq, spine, report);
  _walk_parents(spine, checker);
  return report;
}

}  // namespace detail

}  // namespace quillomark::fcpxml_injector
