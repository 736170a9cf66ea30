// Writing the review document: the root as loaded with the model's
// segments, removed ranges and markers in it, compact, atomically.
#include <system_error>

#include "SubtitleReviewEditor/ReviewDocument.hpp"
#include "core/paths.hpp"

namespace quillomark::extension {

namespace fs = std::filesystem;
using review_detail::Json;

namespace {

// Compact output, non-ASCII written as UTF-8, and invalid UTF-8 replaced rather than thrown.
std::string _dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// `first` belongs to one object being written. Every key but the first gets a leading comma, and
// the key is written as a JSON string followed by a colon.
void _appendKey(std::string& out, bool& first, std::string_view key) {
  if (!first) out.push_back(',');
  first = false;
  out += _dump(Json(key));
  out.push_back(':');
}

// The segments as saved: each one's fields in their order, with its
// position as its id and its current words.
template <class Segments>
void _writeSegments(std::string& out, const Segments& segs) {
  // The id is always the segment's position. If the fields have no "id", it comes first. `words`
  // takes the model's current words when it holds some. For example, fields {start, words} at
  // position 2 give {"id":2,"start":…,"words":…}.
  out.push_back('[');
  for (std::size_t i = 0; i < segs.size(); ++i) {
    if (i > 0) out.push_back(',');
    const auto& seg = *segs[i];
    const std::string id = std::to_string(i);
    out.push_back('{');
    bool first = true;
    if (!seg.fields.contains("id")) {
      _appendKey(out, first, "id");
      out += id;
    }
    for (auto it = seg.fields.begin(); it != seg.fields.end(); ++it) {
      _appendKey(out, first, it.key());
      if (it.key() == "id") out += id;
      else if (it.key() == "words" && seg.words) out += _dump(*seg.words);
      else out += _dump(it.value());
    }
    out.push_back('}');
  }
  out.push_back(']');
}

template <class Ranges>
void _writeRemoved(std::string& out, const Ranges& removed) {
  Json ranges = Json::array();
  for (const auto& r : removed) ranges.push_back(r);
  out += _dump(ranges);
}

template <class Markers>
void _writeMarkers(std::string& out, const Markers& markers) {
  out.push_back('[');
  for (std::size_t i = 0; i < markers.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += _dump(*markers[i]);
  }
  out.push_back(']');
}

}  // namespace

// Keys are kept in the loaded root's order, and "segments" is rewritten from the model.
// "removed_ranges" and "user_markers" are written in their place, or left out when the model has
// none; they are appended at the end when the root lacks them and the model has some.
std::string SubtitleReviewModel::serializedDocument() const {
  const Impl& s = *impl_;
  std::string out = "{";
  bool first = true, removedDone = false, markersDone = false;
  for (auto it = s.root.begin(); it != s.root.end(); ++it) {
    const std::string& key = it.key();
    if (key == "segments") {
      _appendKey(out, first, key);
      _writeSegments(out, s.segs);
    } else if (key == "removed_ranges") {
      removedDone = true;
      if (s.removed.empty()) continue;
      _appendKey(out, first, key);
      _writeRemoved(out, s.removed);
    } else if (key == "user_markers") {
      markersDone = true;
      if (s.markers.empty()) continue;
      _appendKey(out, first, key);
      _writeMarkers(out, s.markers);
    } else {
      _appendKey(out, first, key);
      out += _dump(it.value());
    }
  }
  if (!removedDone && !s.removed.empty()) {
    _appendKey(out, first, "removed_ranges");
    _writeRemoved(out, s.removed);
  }
  if (!markersDone && !s.markers.empty()) {
    _appendKey(out, first, "user_markers");
    _writeMarkers(out, s.markers);
  }
  out.push_back('}');
  return out;
}

// Refuses a location that exists but is not a regular file. It also refuses one that is the loaded
// review file, checked through `equivalent` or by equal weakly canonical paths, which works even
// before the file exists. Any exception from writing gives false.
bool SubtitleReviewModel::saveReview(const fs::path& location) const {
  std::error_code ec;
  const fs::file_status status = fs::status(location, ec);
  if (fs::exists(status)) {
    if (!fs::is_regular_file(status)) return false;
    if (fs::equivalent(location, impl_->reviewURL, ec)) return false;
  }
  std::error_code e1, e2;
  const fs::path target = fs::weakly_canonical(location, e1), original = fs::weakly_canonical(impl_->reviewURL, e2);
  if (!e1 && !e2 && target == original) return false;
  try {
    // Written beside the target and renamed over it: a reader (the helper,
    // the injector) sees the old document or the new one, never a part.
    impl_->reads.note_again();
    core::write_file_atomic(location, serializedDocument());
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace quillomark::extension
