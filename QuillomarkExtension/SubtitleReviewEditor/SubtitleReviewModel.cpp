/*
 * Loads a subtitle review document into the model and answers the read-only questions about it.
 * loadReview prefers the edited copy and falls back to the review file. It moves the segments,
 * media paths, removed ranges and markers out of the root into Impl. It then records the identity
 * keys of the unedited segments, read on a second thread while the edited copy parses when one is
 * available. segmentKey builds the same "start|end|text" string for original and current segments,
 * so isSegmentDirty is a single set lookup and rebuildRows derives the table from the same fields.
 */
#include "SubtitleReviewEditor/SubtitleReviewModel.hpp"

#include <algorithm>
#include <cstdio>
#include <future>
#include <system_error>

#include "SharedSettings.hpp"
#include "SubtitleReviewEditor/ReviewDocument.hpp"

namespace quillomark::extension {

namespace fs = std::filesystem;
using review_detail::Json;

namespace {

// An empty "segments" array passes this check, which is why _isReviewRoot also requires at least
// one element.
bool _isSegmentArray(const Json& root) {
  auto it = root.find("segments");
  if (it == root.end() || !it->is_array()) return false;
  return std::all_of(it->begin(), it->end(), [](const Json& s) { return s.is_object(); });
}

// A review document: a non-empty "segments" array of objects.
bool _isReviewRoot(const Json& root) { return _isSegmentArray(root) && !root.at("segments").empty(); }

// Takes the element test as a plain function pointer, so only captureless lambdas or functions can
// be passed.
bool _isArrayOf(const Json& value, bool (*element)(const Json&)) {
  return value.is_array() && std::all_of(value.begin(), value.end(), element);
}

bool _isNumberArray(const Json& v) {
  return _isArrayOf(v, [](const Json& n) { return n.is_number(); });
}

// The model's own copies of the document's segments (taken out of the
// root), media paths, removed ranges and markers.
template <class ModelState>
void _takeDocumentParts(ModelState& impl, Json& root) {
  // at() throws when "segments" is missing; callers pass only roots that have passed
  // _isReviewRoot.
  Json& segments = root.at("segments");
  impl.segs.reserve(segments.size());
  for (auto& s : segments) impl.segs.push_back(review_detail::makeSegment(std::move(s)));
  // The segments were moved out, so an empty array is left in their place; rootDict then holds a
  // placeholder, not a stale second copy.
  segments = Json::array();
  if (auto it = root.find("mediaPath"); it != root.end() && it->is_string()) impl.mediaPath = it->get<std::string>();
  if (auto it = root.find("wavPath"); it != root.end() && it->is_string()) impl.wavPath = it->get<std::string>();
  // The key is used only when every entry is an array of numbers, otherwise no range is taken at
  // all; entry lengths are not checked, so an entry may hold any count of numbers.
  if (auto it = root.find("removed_ranges"); it != root.end() && _isArrayOf(*it, _isNumberArray))
    for (const auto& range : *it) {
      typename std::decay_t<decltype(impl.removed)>::value_type r;
      // The check above guarantees each n is a number when it reaches numberValue.
      for (const auto& n : range) r.push_back(*review_detail::numberValue(n));
      impl.removed.push_back(std::move(r));
    }
  if (auto it = root.find("user_markers");
      it != root.end() && _isArrayOf(*it, [](const Json& m) { return m.is_object(); }))
    for (const auto& m : *it) impl.markers.push_back(std::make_shared<const Json>(m));
}

}  // namespace

// ---- Loading ----

std::unique_ptr<SubtitleReviewModel> SubtitleReviewModel::loadReview(const fs::path& reviewURL,
                                                                     platform::SharedStore& store,
                                                                     const platform::Bundle& bundle) {
  // The edited copy's location comes from the shared store and may be absent.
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
  // The error code keeps is_regular_file from throwing; an error counts as no edited copy, and the
  // background read is skipped.
  if (editedURL && fs::is_regular_file(*editedURL, ec)) {
    try {
      // std::async throws system_error when no thread can start; identities then stays invalid,
      // and the identities are read synchronously below instead.
      identities = std::async(std::launch::async, review_detail::readSegmentIdentities, reviewURL);
    } catch (const std::system_error&) {
      // No thread to spare: read them afterwards.
    }
  }
  std::optional<Json> root = review_detail::readRootObject(editedURL);
  // An edited copy that parses but has no non-empty array of segment objects is ignored in favour
  // of the review file.
  impl->restoredFromEdited = root && _isReviewRoot(*root);
  if (!impl->restoredFromEdited) {
    root = review_detail::readRootObject(reviewURL);
    // Neither file is a review document, so no model is made.
    if (!root || !_isReviewRoot(*root)) return nullptr;
  }

  _takeDocumentParts(*impl, *root);
  // Done after the parts are taken, so the kept root holds only the keys the model does not
  // manage, plus the empty "segments".
  impl->root = std::move(*root);

  auto model = std::unique_ptr<SubtitleReviewModel>(new SubtitleReviewModel(std::move(impl)));
  Impl& s = *model->impl_;
  // The identities of the unedited segments: from subtitle_review.json when
  // the edited copy was loaded, else (or when that file is unusable) from the
  // loaded segments, so that nothing counts as edited.
  bool fromOriginal = false;
  if (s.restoredFromEdited) {
    // get() waits for the background read; when it yields nothing, fromOriginal stays false and
    // the fallback below runs.
    if (auto keys = identities.valid() ? identities.get() : review_detail::readSegmentIdentities(reviewURL)) {
      s.originalCount = static_cast<std::int64_t>(keys->size());
      s.originalKeys.insert(std::make_move_iterator(keys->begin()), std::make_move_iterator(keys->end()));
      fromOriginal = true;
    }
  }
  if (!fromOriginal) {
    // The fallback makes each loaded segment its own original, so dirtyCount is 0 right after the
    // load.
    for (std::size_t i = 0; i < s.segs.size(); ++i) s.originalKeys.insert(model->segmentKey(i));
    s.originalCount = static_cast<std::int64_t>(s.segs.size());
  }
  model->rebuildRows();
  s.markersChanged();
  s.reads = core::KeptReads::of_this_run();
  return model;
}

const core::KeptReads& SubtitleReviewModel::readThrough() const { return impl_->reads; }

SubtitleReviewModel::SubtitleReviewModel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SubtitleReviewModel::~SubtitleReviewModel() = default;

// ---- The document ----

const std::vector<SubtitleReviewModel::Row>& SubtitleReviewModel::rows() const { return impl_->rows; }
std::size_t SubtitleReviewModel::segmentCount() const { return impl_->segs.size(); }
SubtitleReviewModel::Json SubtitleReviewModel::segment(std::size_t position) const {
  // at() throws out_of_range for a bad position; each call assembles a fresh object.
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
    // The row index is the segment's position, matching the rule that row and segment indices
    // agree.
    s.rows.push_back({static_cast<std::int64_t>(i), review_detail::numberOrZero(f, "start"),
                      review_detail::numberOrZero(f, "end"), trimBlanks(review_detail::textOrEmpty(f, "text"))});
  }
}

std::string SubtitleReviewModel::segmentKey(const Json& segment) {
  // Example: start 1.5, end 2.25 and text "  hi\t" give "1.500|2.250|hi".
  char times[128];
  std::snprintf(times, sizeof times, "%.3f|%.3f|", review_detail::numberOrZero(segment, "start"),
                review_detail::numberOrZero(segment, "end"));
  // times decays to a const char*, which concatenates with the trimmed std::string.
  return times + trimBlanks(review_detail::textOrEmpty(segment, "text"));
}

std::string SubtitleReviewModel::segmentKey(std::size_t position) const {
  // Only start, end and text count, all of them among the fields.
  return segmentKey(impl_->segs.at(position)->fields);
}

bool SubtitleReviewModel::isSegmentDirty(std::size_t position) const {
  // A position past the end counts as not dirty rather than throwing.
  return position < impl_->segs.size() && !impl_->originalKeys.contains(segmentKey(position));
}

std::int64_t SubtitleReviewModel::dirtyCount() const {
  std::int64_t n = 0;
  // Every call rebuilds each key, so the cost grows linearly with the number of segments.
  for (std::size_t i = 0; i < impl_->segs.size(); ++i) n += isSegmentDirty(i) ? 1 : 0;
  return n;
}

}  // namespace quillomark::extension
