#include "chapter_exports/single_clip.hpp"

#include <algorithm>
#include <stdexcept>

#include "chapter_exports/failure.hpp"
#include "core/escape_controls.hpp"
#include "core/fcp_time.hpp"
#include "core/project_timeline.hpp"
#include "core/text.hpp"
#include "core/time_refusal.hpp"

namespace quillomark::chapter_exports {

namespace {

// A document's text as the refusals quote it: its controls escaped, so an
// attribute holding a line break cannot forge a status line.
std::string _quoted(std::optional<std::string_view> s) { return "'" + core::escape_controls(s.value_or("")) + "'"; }

// A time attribute of the timeline; one that cannot be read, or is
// absurdly large, is refused by its element and attribute.
core::Rational _time_attr(const xmlNode* el, std::string_view name) {
  const std::optional<std::string> text = core::get_attr(el, name);
  return core::read_time_attribute(el, name, [&] {
    core::Rational t = core::parse_time(text, core::TimeGrammar::chapter);
    if (core::abs(t) > core::Rational(MAX_TIME_SEC))
      throw core::TimeTextError(core::TimeGrammar::chapter, core::TimeTextError::Reason::out_of_range,
                                "시간 값이 범위를 벗어남: " + std::string(name) + "=" + _quoted(text));
    return t;
  });
}

// Elements with a time of their own: a child's time becomes the parent's
// time as offset + (time - start). A storyline (spine) or an audition lays
// its items out in its parent's time and converts nothing.
bool _has_own_time(const xmlNode* el) {
  static constexpr std::string_view TIMED[] = {"asset-clip", "mc-clip", "clip",  "ref-clip", "sync-clip", "gap",
                                               "title",      "audio",   "video", "live-drawing", "caption", "transition"};
  const std::string_view name = core::node_name(el);
  return std::find(std::begin(TIMED), std::end(TIMED), name) != std::end(TIMED);
}

// A marker's place in `clip`'s own time: its start converted through every
// item between it and the clip, so a marker on a connected or nested clip
// lands where it plays.
core::Rational _time_in_clip(const xmlNode* marker, const xmlNode* clip) {
  core::Rational t = _time_attr(marker, "start");
  for (const xmlNode* p = core::parent_element(marker); p != nullptr && p != clip; p = core::parent_element(p)) {
    if (_has_own_time(p)) t = _time_attr(p, "offset") + (t - _time_attr(p, "start"));
  }
  return t;
}

xmlNode* _first_with_id(xmlNode* root, std::string_view tag, std::string_view id) {
  for (xmlNode* el : core::descendants(root, tag))
    if (core::get_attr(el, "id") == id) return el;
  return nullptr;
}

std::string _tag_list(const std::vector<xmlNode*>& elements) {
  std::string out = "[";
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += ", ";
    out += "'" + core::escape_controls(core::node_name(elements[i])) + "'";
  }
  return out + "]";
}

int _hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void _remove_all(std::string& s, std::string_view what) {
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at)) s.erase(at, what.size());
}

}  // namespace

core::Rational frac(std::optional<std::string_view> s) {
  try {
    return core::parse_time(s, core::TimeGrammar::chapter);
  } catch (const core::DivisionByZero&) {
    throw std::invalid_argument("시간 값 해석 불가 (분모 0): " + _quoted(s));
  }
}

std::string tstr(const core::Rational& t) { return core::format_time(t, core::TimeForm::reduced_with_slash); }

namespace detail {

std::string media_url_to_path(std::string_view url) {
  std::string s(url);
  _remove_all(s, "file://");
  _remove_all(s, "file:");
  std::string bytes;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && _hex(s[i + 1]) >= 0 && _hex(s[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(_hex(s[i + 1]) * 16 + _hex(s[i + 2])));
      i += 2;
    } else {
      bytes.push_back(s[i]);
    }
  }
  return core::to_utf8(core::to_u32(bytes));
}

}  // namespace detail

SingleClipExtract validate_and_extract(xmlNode* root) {
  // The project's storyline, never a compound clip's own in the resources,
  // which comes first in document order. A document without any sequence
  // has no storyline to choose among and is read as it stands.
  xmlNode* sequence = core::project_sequence(root);
  xmlNode* spine = sequence ? core::first_child_element(sequence, "spine") : core::first_descendant(root, "spine");
  if (spine == nullptr) throw std::invalid_argument("spine 없음");

  std::vector<xmlNode*> primary;
  for (xmlNode* child : core::child_elements(spine))
    if (!core::get_attr(child, "lane")) primary.push_back(child);
  if (primary.size() != 1 || core::node_name(primary[0]) != "asset-clip")
    throw NotSingleClip("lane0 요소 " + std::to_string(primary.size()) + "개 tags=" + _tag_list(primary));

  SingleClipExtract out;
  out.clip = primary[0];
  const std::string ref = core::get_attr(out.clip, "ref").value_or("");
  out.asset = _first_with_id(root, "asset", ref);
  if (out.asset == nullptr) throw std::invalid_argument("asset " + core::escape_controls(ref) + " 없음");

  if (const xmlNode* rep = core::first_child_element(out.asset, "media-rep"))
    out.src_path = detail::media_url_to_path(core::get_attr(rep, "src").value_or(""));

  const core::Rational clip_start = _time_attr(out.clip, "start");
  out.clip_dur = _time_attr(out.clip, "duration");

  if (sequence == nullptr) throw std::invalid_argument("sequence 없음");
  const std::string format_id = core::get_attr(sequence, "format").value_or("");
  out.fmt = _first_with_id(root, "format", format_id);
  if (out.fmt == nullptr) throw std::invalid_argument("format " + core::escape_controls(format_id) + " 없음");
  // Absent is 0: only the chapter timelines are cut on frames, and they
  // refuse a frame duration that is not positive themselves.
  out.seq_fd = _time_attr(out.fmt, "frameDuration");

  for (const xmlNode* marker : core::descendants(out.clip, "chapter-marker"))
    out.chapters.push_back({_time_in_clip(marker, out.clip) - clip_start, core::get_attr(marker, "value").value_or("")});
  std::stable_sort(out.chapters.begin(), out.chapters.end(),
                   [](const ChapterMarkerEntry& a, const ChapterMarkerEntry& b) { return a.start < b.start; });
  if (out.chapters.empty()) throw NoMarkers();
  return out;
}

}  // namespace quillomark::chapter_exports
