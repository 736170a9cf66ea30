#include "SubtitleReviewEditor/SubtitleReviewModel.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <future>
#include <system_error>

#include "SharedSettings.hpp"
#include "SubtitleReviewEditor/ReviewDocument.hpp"
#include "core/paths.hpp"

namespace quillomark::extension {

namespace fs = std::filesystem;
using review_detail::Json;

namespace review_detail {

SegmentRef makeSegment(Json object) {
  auto segment = std::make_shared<Segment>();
  auto words = object.find("words");
  if (words != object.end()) {
    segment->words = std::make_shared<const Json>(std::move(*words));
    *words = nullptr;
  }
  segment->fields = std::move(object);
  return segment;
}

Json assembleSegment(const Segment& segment) {
  Json object = segment.fields;
  if (segment.words) object["words"] = *segment.words;
  return object;
}

std::optional<double> numberValue(const Json& value) {
  if (value.is_number_float()) return value.get<double>();
  if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
  if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
  return std::nullopt;
}

double numberOrZero(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? 0.0 : numberValue(*it).value_or(0.0);
}

std::string textOrEmpty(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const Json* wordObjects(const Segment& segment) {
  const Json* words = segment.words.get();
  if (!words || !words->is_array() || words->empty()) return nullptr;
  for (const auto& w : *words)
    if (!w.is_object()) return nullptr;
  return words;
}

}  // namespace review_detail

namespace {

// The bytes of a regular file; nothing for anything else (a FIFO is never
// waited on: it is opened without blocking and refused).
std::optional<std::string> _readRegularFile(const std::optional<fs::path>& file) {
  if (!file) return std::nullopt;
  const int fd = ::open(file->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> bytes;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string data(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t used = 0;
    while (true) {
      if (used == data.size()) data.resize(data.size() * 2 + 4096);
      const ssize_t n = ::read(fd, data.data() + used, data.size() - used);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      if (n == 0) {
        data.resize(used);
        bytes = std::move(data);
        break;
      }
      used += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  return bytes;
}

// The root object of a JSON file; nothing when the file is not a regular
// file, cannot be read or does not parse into an object.
std::optional<Json> _readRootObject(const std::optional<fs::path>& file) {
  const std::optional<std::string> bytes = _readRegularFile(file);
  if (!bytes) return std::nullopt;
  try {
    Json root = core::parse_json(*bytes);
    if (root.is_object()) return root;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// The identities of the segments of a review document, read without
// building the document (its word timings are most of it): nothing unless
// the root is an object whose "segments" is an array of objects.
class IdentityReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::vector<std::string> keys;
  bool sawSegments = false;
  bool valid = true;

  bool null() override { return scalar(Json()); }
  bool boolean(bool v) override { return scalar(Json(v)); }
  bool number_integer(number_integer_t v) override { return scalar(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return scalar(Json(v)); }
  bool string(string_t& v) override { return scalar(Json(std::move(v))); }
  bool binary(binary_t&) override { return scalar(Json()); }
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Depth 1 is the root object, 2 the segment list, 3 a segment.
  bool open(bool object) {
    ++depth_;
    if (depth_ == 1 && !object) valid = false;
    if (depth_ == 2 && key_ == "segments") {
      if (object) valid = false;
      sawSegments = true;
      inSegments_ = !object;
    }
    if (depth_ == 3 && inSegments_) {
      if (!object) valid = false;
      segment_ = Json::object();
    }
    key_.clear();
    return valid;
  }
  bool close() {
    if (depth_ == 3 && inSegments_) keys.push_back(SubtitleReviewModel::segmentKey(segment_));
    if (depth_ == 2) inSegments_ = false;
    --depth_;
    key_.clear();
    return true;
  }
  bool scalar(Json v) {
    if (depth_ == 0) valid = false;
    else if (depth_ == 1 && key_ == "segments") valid = false;
    else if (depth_ == 2 && inSegments_) valid = false;
    else if (depth_ == 3 && inSegments_ && (key_ == "start" || key_ == "end" || key_ == "text")) segment_[key_] = std::move(v);
    key_.clear();
    return valid;
  }

  int depth_ = 0;
  bool inSegments_ = false;
  std::string key_;
  Json segment_;
};

std::optional<std::vector<std::string>> _readIdentities(const fs::path& file) {
  const std::optional<std::string> bytes = _readRegularFile(file);
  if (!bytes) return std::nullopt;
  IdentityReader reader;
  try {
    if (!nlohmann::json::sax_parse(*bytes, &reader) || !reader.valid || !reader.sawSegments) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return std::move(reader.keys);
}

bool _isSegmentArray(const Json& root) {
  auto it = root.find("segments");
  if (it == root.end() || !it->is_array()) return false;
  return std::all_of(it->begin(), it->end(), [](const Json& s) { return s.is_object(); });
}

// A review document: a non-empty "segments" array of objects.
bool _isReviewRoot(const Json& root) { return _isSegmentArray(root) && !root.at("segments").empty(); }

bool _isArrayOf(const Json& value, bool (*element)(const Json&)) {
  return value.is_array() && std::all_of(value.begin(), value.end(), element);
}

bool _isNumberArray(const Json& v) {
  return _isArrayOf(v, [](const Json& n) { return n.is_number(); });
}

std::string _dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

void _appendKey(std::string& out, bool& first, std::string_view key) {
  if (!first) out.push_back(',');
  first = false;
  out += _dump(Json(key));
  out.push_back(':');
}

}  // namespace

// ---- Loading ----

std::unique_ptr<SubtitleReviewModel> SubtitleReviewModel::loadReview(const fs::path& reviewURL,
                                                                     platform::SharedStore& store,
                                                                     const platform::Bundle& bundle) {
  return loadReview(reviewURL, subtitleReviewEditedURL(store), bundle);
}

std::unique_ptr<SubtitleReviewModel> SubtitleReviewModel::loadReview(const fs::path& reviewURL,
                                                                     const std::optional<fs::path>& editedURL,
                                                                     const platform::Bundle& bundle) {
  auto impl = std::make_unique<Impl>(bundle);
  impl->reviewURL = reviewURL;
  // The identities of the unedited document count only when the edited copy
  // loads; they are read while the copy is parsed, the two being the long
  // part of a load.
  std::future<std::optional<std::vector<std::string>>> identities;
  std::error_code ec;
  if (editedURL && fs::is_regular_file(*editedURL, ec)) {
    try {
      identities = std::async(std::launch::async, _readIdentities, reviewURL);
    } catch (const std::system_error&) {
      // No thread to spare: read them afterwards.
    }
  }
  std::optional<Json> root = _readRootObject(editedURL);
  impl->restoredFromEdited = root && _isReviewRoot(*root);
  if (!impl->restoredFromEdited) {
    root = _readRootObject(reviewURL);
    if (!root || !_isReviewRoot(*root)) return nullptr;
  }

  Json& segments = root->at("segments");
  impl->segs.reserve(segments.size());
  for (auto& s : segments) impl->segs.push_back(review_detail::makeSegment(std::move(s)));
  segments = Json::array();
  if (auto it = root->find("mediaPath"); it != root->end() && it->is_string()) impl->mediaPath = it->get<std::string>();
  if (auto it = root->find("wavPath"); it != root->end() && it->is_string()) impl->wavPath = it->get<std::string>();
  if (auto it = root->find("removed_ranges"); it != root->end() && _isArrayOf(*it, _isNumberArray))
    for (const auto& range : *it) {
      RemovedRange r;
      for (const auto& n : range) r.push_back(*review_detail::numberValue(n));
      impl->removed.push_back(std::move(r));
    }
  if (auto it = root->find("user_markers");
      it != root->end() && _isArrayOf(*it, [](const Json& m) { return m.is_object(); }))
    for (const auto& m : *it) impl->markers.push_back(std::make_shared<const Json>(m));
  impl->root = std::move(*root);

  auto model = std::unique_ptr<SubtitleReviewModel>(new SubtitleReviewModel(std::move(impl)));
  Impl& s = *model->impl_;
  // The identities of the unedited segments: from subtitle_review.json when
  // the edited copy was loaded, else (or when that file is unusable) from the
  // loaded segments, so that nothing counts as edited.
  bool fromOriginal = false;
  if (s.restoredFromEdited) {
    if (auto keys = identities.valid() ? identities.get() : _readIdentities(reviewURL)) {
      s.originalCount = static_cast<std::int64_t>(keys->size());
      s.originalKeys.insert(std::make_move_iterator(keys->begin()), std::make_move_iterator(keys->end()));
      fromOriginal = true;
    }
  }
  if (!fromOriginal) {
    for (std::size_t i = 0; i < s.segs.size(); ++i) s.originalKeys.insert(model->segmentKey(i));
    s.originalCount = static_cast<std::int64_t>(s.segs.size());
  }
  model->rebuildRows();
  s.markersChanged();
  return model;
}

SubtitleReviewModel::SubtitleReviewModel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SubtitleReviewModel::~SubtitleReviewModel() = default;

// ---- The document ----

const std::vector<SubtitleReviewModel::Row>& SubtitleReviewModel::rows() const { return impl_->rows; }
std::size_t SubtitleReviewModel::segmentCount() const { return impl_->segs.size(); }
SubtitleReviewModel::Json SubtitleReviewModel::segment(std::size_t position) const {
  return review_detail::assembleSegment(*impl_->segs.at(position));
}
const std::optional<std::string>& SubtitleReviewModel::mediaPath() const { return impl_->mediaPath; }
const std::optional<std::string>& SubtitleReviewModel::wavPath() const { return impl_->wavPath; }
bool SubtitleReviewModel::restoredFromEdited() const { return impl_->restoredFromEdited; }
const SubtitleReviewModel::Json& SubtitleReviewModel::rootDict() const { return impl_->root; }
const std::unordered_set<std::string>& SubtitleReviewModel::originalKeys() const { return impl_->originalKeys; }
std::int64_t SubtitleReviewModel::originalCount() const { return impl_->originalCount; }
const std::vector<SubtitleReviewModel::RemovedRange>& SubtitleReviewModel::removedRanges() const {
  return impl_->removed;
}
std::size_t SubtitleReviewModel::markerCount() const { return impl_->markers.size(); }
const SubtitleReviewModel::Json& SubtitleReviewModel::marker(std::size_t position) const {
  return *impl_->markers.at(position);
}

void SubtitleReviewModel::rebuildRows() {
  auto& s = *impl_;
  s.rows.clear();
  s.rows.reserve(s.segs.size());
  for (std::size_t i = 0; i < s.segs.size(); ++i) {
    const Json& f = s.segs[i]->fields;
    s.rows.push_back({static_cast<std::int64_t>(i), review_detail::numberOrZero(f, "start"),
                      review_detail::numberOrZero(f, "end"), trimBlanks(review_detail::textOrEmpty(f, "text"))});
  }
}

std::string SubtitleReviewModel::segmentKey(const Json& segment) {
  char times[128];
  std::snprintf(times, sizeof times, "%.3f|%.3f|", review_detail::numberOrZero(segment, "start"),
                review_detail::numberOrZero(segment, "end"));
  return times + trimBlanks(review_detail::textOrEmpty(segment, "text"));
}

std::string SubtitleReviewModel::segmentKey(std::size_t position) const {
  // Only start, end and text count, all of them among the fields.
  return segmentKey(impl_->segs.at(position)->fields);
}

bool SubtitleReviewModel::isSegmentDirty(std::size_t position) const {
  return position < impl_->segs.size() && !impl_->originalKeys.contains(segmentKey(position));
}

std::int64_t SubtitleReviewModel::dirtyCount() const {
  std::int64_t n = 0;
  for (std::size_t i = 0; i < impl_->segs.size(); ++i) n += isSegmentDirty(i) ? 1 : 0;
  return n;
}

// ---- Saving ----

std::string SubtitleReviewModel::serializedDocument() const {
  const Impl& s = *impl_;
  auto writeSegments = [&](std::string& out) {
    out.push_back('[');
    for (std::size_t i = 0; i < s.segs.size(); ++i) {
      if (i > 0) out.push_back(',');
      const Impl::Segment& seg = *s.segs[i];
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
  };
  auto writeRemoved = [&](std::string& out) {
    Json ranges = Json::array();
    for (const auto& r : s.removed) ranges.push_back(r);
    out += _dump(ranges);
  };
  auto writeMarkers = [&](std::string& out) {
    out.push_back('[');
    for (std::size_t i = 0; i < s.markers.size(); ++i) {
      if (i > 0) out.push_back(',');
      out += _dump(*s.markers[i]);
    }
    out.push_back(']');
  };

  std::string out = "{";
  bool first = true, removedDone = false, markersDone = false;
  for (auto it = s.root.begin(); it != s.root.end(); ++it) {
    const std::string& key = it.key();
    if (key == "segments") {
      _appendKey(out, first, key);
      writeSegments(out);
    } else if (key == "removed_ranges") {
      removedDone = true;
      if (s.removed.empty()) continue;
      _appendKey(out, first, key);
      writeRemoved(out);
    } else if (key == "user_markers") {
      markersDone = true;
      if (s.markers.empty()) continue;
      _appendKey(out, first, key);
      writeMarkers(out);
    } else {
      _appendKey(out, first, key);
      out += _dump(it.value());
    }
  }
  if (!removedDone && !s.removed.empty()) {
    _appendKey(out, first, "removed_ranges");
    writeRemoved(out);
  }
  if (!markersDone && !s.markers.empty()) {
    _appendKey(out, first, "user_markers");
    writeMarkers(out);
  }
  out.push_back('}');
  return out;
}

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
    core::write_file_atomic(location, serializedDocument());
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// ---- History ----

void SubtitleReviewModel::Impl::restore(review_detail::Snapshot snap) {
  segs = std::move(snap.segs);
  removed = std::move(snap.removed);
  markers = std::move(snap.markers);
  markersChanged();
}

void SubtitleReviewModel::Impl::markersChanged() {
  markerTimes.clear();
  repeatTimes.clear();
  for (const auto& m : markers) {
    auto t = m->find("t");
    if (t == m->end()) continue;
    const std::optional<double> time = review_detail::numberValue(*t);
    if (!time) continue;
    markerTimes.push_back(*time);
    auto kind = m->find("kind");
    if (kind != m->end() && kind->is_string() && kind->get_ref<const std::string&>() == REPEATED_SPEECH_KIND)
      repeatTimes.push_back(*time);
  }
  std::sort(markerTimes.begin(), markerTimes.end());
  std::sort(repeatTimes.begin(), repeatTimes.end());
}

void SubtitleReviewModel::Impl::setText(std::size_t position, std::string text) {
  changeSegment(position, [&](Segment& seg) { seg.fields["text"] = text; });
  rows[position].text = std::move(text);
}

void SubtitleReviewModel::pushUndo() {
  auto& s = *impl_;
  if (s.undoStack.size() >= UNDO_LIMIT) s.undoStack.pop_front();
  s.undoStack.push_back(s.snapshot());
  s.redoStack.clear();
}

bool SubtitleReviewModel::undo() {
  auto& s = *impl_;
  if (s.undoStack.empty()) return false;
  review_detail::Snapshot taken = std::move(s.undoStack.back());
  s.undoStack.pop_back();
  s.redoStack.push_back(s.snapshot());
  s.restore(std::move(taken));
  rebuildRows();
  return true;
}

bool SubtitleReviewModel::redo() {
  auto& s = *impl_;
  if (s.redoStack.empty()) return false;
  review_detail::Snapshot taken = std::move(s.redoStack.back());
  s.redoStack.pop_back();
  s.undoStack.push_back(s.snapshot());
  s.restore(std::move(taken));
  rebuildRows();
  return true;
}

std::size_t SubtitleReviewModel::undoCount() const { return impl_->undoStack.size(); }
std::size_t SubtitleReviewModel::redoCount() const { return impl_->redoStack.size(); }

}  // namespace quillomark::extension
