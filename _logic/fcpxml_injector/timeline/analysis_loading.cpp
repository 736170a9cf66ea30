/*
 * Reads the analysis document and the reviewed subtitles document into segments, removed ranges
 * and markers, and holds the rules that later shape the cut and the subtitles. load_analysis is
 * strict: it checks each item, and any problem throws std::invalid_argument naming the item, such
 * as "chunks[3]". load_review_extras is lenient: it skips an unreadable document or entry.
 * Document values become text in Python's manner through _py_str and _py_repr, quoted with
 * core::quoted_text in refusals. subtract_removed_ranges cuts the review's ranges out of the
 * loaded segments, and should_emit_subtitle decides for each segment whether it carries a
 * subtitle.
 */
#include "fcpxml_injector/timeline/analysis_loading.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "core/escape_controls.hpp"
#include "core/file_checks.hpp"
#include "core/json.hpp"
#include "core/json_truth.hpp"
#include "core/numbers.hpp"
#include "core/quoted_text.hpp"
#include "core/text.hpp"

namespace quillomark::fcpxml_injector {

namespace {

using core::Json;

// How a text is quoted: as Python quotes it, in a text the run writes into
// the timeline (a marker's label), or as the injector's lines quote the
// input (core::quoted_text), in a refusal.
using Quote = std::string (*)(std::string_view);

// Declared ahead because _py_str and _py_repr call each other for nested lists and objects.
std::string _py_repr(const Json& v, Quote quote = &core::python_repr);

// Python's str() of a document value.
std::string _py_str(const Json& v, Quote quote = &core::python_repr) {
  // A string comes back bare here; only _py_repr quotes it.
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "None";
  if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
  // Unsigned is tested before signed because the JSON library also reports unsigned numbers as
  // integers.
  if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  if (v.is_number_float()) return core::format_float(v.get<double>());
  std::string out = v.is_array() ? "[" : "{";
  bool first = true;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!first) out += ", ";
    first = false;
    // Object keys are always quoted, as Python prints a dict, e.g. {'a': 1}.
    if (v.is_object()) out += quote(it.key()) + ": ";
    out += _py_repr(*it, quote);
  }
  return out + (v.is_array() ? "]" : "}");
}

std::string _py_repr(const Json& v, Quote quote) {
  return v.is_string() ? quote(v.get<std::string>()) : _py_str(v, quote);
}

// The text form of an optional text field: missing and false values give "".
std::string _text_of(const Json& object, const char* key) {
  const auto it = object.find(key);
  // A missing key and a falsy value both give "", so a false text never reaches the timeline as
  // "False".
  if (it == object.end() || !core::json_truthy(*it)) return "";
  return _py_str(*it);
}

// A number of the documents: a JSON number, or a text spelling one.
std::optional<double> _number(const Json& v) {
  // Integers and floats alike are read as double; a text goes through core::parse_float_text, so
  // "1.5" counts as 1.5.
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return core::parse_float_text(v.get_ref<const std::string&>());
  return std::nullopt;
}

[[noreturn]] void _item_error(const std::string& where, const std::string& what) {
  throw std::invalid_argument(where + ": " + what);
}

double _seconds(const Json& item, const char* key, const std::string& where) {
  const auto it = item.find(key);
  if (it == item.end()) _item_error(where, "'" + std::string(key) + "' 키가 없다");
  const auto x = _number(*it);
  // The refusal quotes the offending value, e.g. for key "start" of "segments[0]" holding true,
  // and names the item first.
  if (!x) _item_error(where, "'" + std::string(key) + "' 가 숫자가 아니다: " + _py_repr(*it, &core::quoted_text));
  // The label becomes "segments[0].start", so a non-finite time names its exact field.
  return core::require_finite(*x, where + "." + key);
}

std::optional<std::int64_t> _index(const Json& item, const std::string& where) {
  const auto it = item.find("whisper_segment_idx");
  // An absent or null index is simply no index, never an error.
  if (it == item.end() || it->is_null()) return std::nullopt;
  const Json& v = *it;
  if (v.is_number_unsigned()) {
    // An unsigned value above INT64_MAX falls through to the refusal below.
    if (v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
      return static_cast<std::int64_t>(v.get<std::uint64_t>());
  } else if (v.is_number_integer()) {
    return v.get<std::int64_t>();
  } else if (v.is_number_float()) {
    // A fractional index is truncated toward zero.
    const double t = std::trunc(v.get<double>());
    // 9.2e18 lies below 2^63, so the cast stays in range; 3.7 gives 3 and -2.9 gives -2.
    if (std::isfinite(t) && std::fabs(t) < 9.2e18) return static_cast<std::int64_t>(t);
  } else if (v.is_string()) {
    if (const auto n = core::parse_int_text(v.get_ref<const std::string&>()))
      if (auto fits = n->to_int64()) return fits;
  }
  _item_error(where, "'whisper_segment_idx' 가 정수가 아니다: " + _py_repr(v, &core::quoted_text));
}

// A missing or null analysis_type reads "None" in the refusal; any other value is quoted.
std::string _type_text(const Json& v) { return v.is_null() ? "None" : _py_repr(v, &core::quoted_text); }

// The entries of an optional list value; anything that is not a non-empty
// list gives none.
const Json* _list(const Json& root, const char* key) {
  const auto it = root.find(key);
  // A non-list or empty list gives nullptr, so callers skip the loop entirely.
  if (it == root.end() || !it->is_array() || it->empty()) return nullptr;
  return &*it;
}

}  // namespace

Analysis load_analysis(const std::filesystem::path& path) {
  const Json doc = core::read_json_file(path);
  if (!doc.is_object())
    throw std::invalid_argument("analysis 문서가 JSON 객체가 아니다: " + core::escape_controls(path.string()));
  const auto type_it = doc.find("analysis_type");
  // A missing key is treated like JSON null, so both report "None".
  const Json type_value = type_it == doc.end() ? Json() : *type_it;
  const std::string type = type_value.is_string() ? type_value.get<std::string>() : std::string();
  if (!type_value.is_string() || (type != "silence" && type != "transcript" && type != "smart_cut"))
    throw std::invalid_argument("analysis_type 누락/잘못됨: " + _type_text(type_value));

  // Smart Cut analyses keep their ranges under "chunks", the other two types under "segments".
  const std::string key = type == "smart_cut" ? "chunks" : "segments";
  const auto list_it = doc.find(key);
  // A null list counts as missing, not as a list of the wrong type.
  if (list_it == doc.end() || list_it->is_null())
    throw std::invalid_argument("'" + key + "' 키가 없다 (analysis_type=" + type + ")");
  if (!list_it->is_array()) throw std::invalid_argument("'" + key + "' 값이 목록이 아니다 (analysis_type=" + type + ")");

  Analysis analysis{type};
  analysis.segments.reserve(list_it->size());
  std::size_t i = 0;
  for (const Json& item : *list_it) {
    const std::string where = key + "[" + std::to_string(i++) + "]";
    if (!item.is_object()) _item_error(where, "항목이 객체가 아니다");
    Segment seg;
    seg.start = _seconds(item, "start", where);
    seg.end = _seconds(item, "end", where);
    seg.text = _text_of(item, "text");
    seg.whisper_segment_idx = _index(item, where);
    analysis.segments.push_back(std::move(seg));
  }
  // Checked after the loop: an empty array passes the type checks above but is still refused.
  if (analysis.segments.empty()) throw std::invalid_argument("segments/chunks가 비어있다");
  return analysis;
}

ReviewExtras load_review_extras(const std::optional<std::filesystem::path>& subtitles_json) {
  ReviewExtras extras;
  // Without a path, or for a path that is not a regular file, nothing is read.
  if (!subtitles_json || core::file_kind(*subtitles_json) != core::FileKind::regular) return extras;
  Json doc;
  try {
    doc = core::read_json_file(*subtitles_json);
  } catch (const std::exception&) {
    return extras;
  }
  if (!doc.is_object()) return extras;
  if (const Json* ranges = _list(doc, "removed_ranges")) {
    for (const Json& r : *ranges) {
      // Entries beyond the first two values are ignored; shorter lists are skipped.
      if (!r.is_array() || r.size() < 2) continue;
      const auto start = review_seconds(r[0]);
      const auto end = review_seconds(r[1]);
      // Equal bounds, or a reversed pair such as [5, 3], are dropped here.
      if (start && end && *end > *start) extras.removed.push_back({*start, *end});
    }
  }
  if (const Json* markers = _list(doc, "user_markers")) {
    for (const Json& m : *markers) {
      if (!m.is_object()) continue;
      const auto t_it = m.find("t");
      if (t_it == m.end()) continue;
      const auto t = review_seconds(*t_it);
      if (!t) continue;
      // A label that is missing, false or blank after trimming becomes "Marker".
      std::string label = core::strip(_text_of(m, "label"));
      extras.markers.push_back({*t, label.empty() ? "Marker" : std::move(label)});
    }
  }
  return extras;
}

std::optional<double> review_seconds(const Json& value) {
  const auto x = _number(value);
  // Infinite and NaN values, including texts that spell them, are rejected.
  if (!x || !std::isfinite(*x)) return std::nullopt;
  return x;
}

Subtraction subtract_removed_ranges(const Analysis& analysis, const std::vector<RemovedRange>& removed,
                                    double min_keep_sec) {
  // Only with no ranges do segments shorter than min_keep_sec survive; a list whose ranges are all
  // invalid still applies the filter.
  if (removed.empty()) return {analysis, 0};
  std::vector<RemovedRange> sorted;
  for (const RemovedRange& r : removed)
    if (r.start < r.end) sorted.push_back(r);
  std::sort(sorted.begin(), sorted.end(), [](const RemovedRange& a, const RemovedRange& b) {
    return a.start < b.start || (a.start == b.start && a.end < b.end);
  });
  // Ranges that overlap or touch become one.
  std::vector<RemovedRange> norm;
  for (const RemovedRange& r : sorted) {
    // Touching ranges merge too: [1,2], [2,3] and [2.5,4] become [1,4].
    if (!norm.empty() && r.start <= norm.back().end) norm.back().end = std::max(norm.back().end, r.end);
    else norm.push_back(r);
  }

  Subtraction out{Analysis{analysis.analysis_type}, 0};
  for (const Segment& seg : analysis.segments) {
    std::vector<SecondsRange> pieces{{seg.start, seg.end}};
    for (const RemovedRange& r : norm) {
      std::vector<SecondsRange> next;
      for (const auto& [ps, pe] : pieces) {
        // Each merged range splits every current piece into what lies left and right of it: piece
        // [0,10] with range [3,4] gives [0,3] and [4,10].
        if (r.end <= ps || r.start >= pe) {
          next.push_back({ps, pe});
          continue;
        }
        if (r.start > ps) next.push_back({ps, r.start});
        if (r.end < pe) next.push_back({r.end, pe});
      }
      pieces = std::move(next);
    }
    bool kept = false;
    for (const auto& [ps, pe] : pieces) {
      // For segment [1.0,3.0] minus [1.02,2.0], the piece [1.0,1.02] (0.02 s) is dropped and
      // [2.0,3.0] is kept.
      if (pe - ps >= min_keep_sec) {
        out.analysis.segments.push_back({ps, pe, seg.text, seg.whisper_segment_idx});
        kept = true;
      }
    }
    // Counts segments, not pieces: a segment with any kept piece is not dropped.
    if (!kept) ++out.dropped;
  }
  return out;
}

bool should_emit_subtitle(const Analysis& analysis, std::size_t i, const Segment& seg, bool include_subtitles) {
  if (!include_subtitles) return false;
  const std::string text = core::strip(seg.text);
  if (text.empty()) return false;
  const std::string& type = analysis.analysis_type;
  if (type == "silence") return false;
  if (type == "transcript") return true;
  if (type != "smart_cut") return false;
  // The first smart_cut chunk has no predecessor, so it always gets a subtitle.
  if (i == 0) return true;
  if (i > analysis.segments.size()) throw std::out_of_range("segment index outside the analysis");
  const Segment& prev = analysis.segments[i - 1];
  // An index present on one side only counts as different, e.g. nullopt against 4.
  if (prev.whisper_segment_idx != seg.whisper_segment_idx) return true;
  // Consecutive chunks with the same index and trimmed text such as "hello" show that subtitle
  // only once.
  return core::strip(prev.text) != text;
}

}  // namespace quillomark::fcpxml_injector
