#pragma once
// Inside the review model (not for the views): how segments and markers are
// held, the readers of loosely typed document values, and the model's state.
//
// Segments and markers are immutable and shared: an undo snapshot is a list
// of pointers, and an edit replaces only the objects it changes. A
// segment's word timings, by far its largest part, are held apart so that
// changing its text or times shares them too.
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "SubtitleReviewEditor/ReviewText.hpp"
#include "SubtitleReviewEditor/SubtitleReviewModel.hpp"
#include "core/json.hpp"

namespace quillomark::extension::review_detail {

using Json = core::Json;

struct Segment {
  Json fields;                        // the object; "words", when present, holds null here
  std::shared_ptr<const Json> words;  // the value of "words" when the segment has that key
};
using SegmentRef = std::shared_ptr<const Segment>;
using MarkerRef = std::shared_ptr<const Json>;

SegmentRef makeSegment(Json object);
Json assembleSegment(const Segment& segment);

// A JSON number as a double (integers converted); nothing for anything else.
std::optional<double> numberValue(const Json& value);
// The key's number, else 0.
double numberOrZero(const Json& object, std::string_view key);
// The key's text, else the empty text.
std::string textOrEmpty(const Json& object, std::string_view key);
// The word objects when "words" is a non-empty array of objects.
const Json* wordObjects(const Segment& segment);

// The bytes of a regular file read by core's document reader; nothing for
// anything else (a FIFO is never waited on), for a file over the reader's
// size limit, or when it cannot be read.
std::optional<std::string> readRegularFile(const std::optional<std::filesystem::path>& file);
// The root object of a JSON file; nothing when the file is not a regular
// file, cannot be read or does not parse into an object.
std::optional<Json> readRootObject(const std::optional<std::filesystem::path>& file);
// The segmentKey of every segment of a review document, read without
// building the document; nothing unless the root is an object whose
// "segments" is an array of objects.
std::optional<std::vector<std::string>> readSegmentIdentities(const std::filesystem::path& file);

struct Snapshot {
  std::vector<SegmentRef> segs;
  std::vector<SubtitleReviewModel::RemovedRange> removed;
  std::vector<MarkerRef> markers;
};

}  // namespace quillomark::extension::review_detail

namespace quillomark::extension {

struct SubtitleReviewModel::Impl {
  using Segment = review_detail::Segment;
  using SegmentRef = review_detail::SegmentRef;
  using MarkerRef = review_detail::MarkerRef;

  explicit Impl(const platform::Bundle& b) : bundle(b) {}

  const platform::Bundle& bundle;
  std::vector<SegmentRef> segs;
  std::optional<std::string> mediaPath;
  std::optional<std::string> wavPath;
  bool restoredFromEdited = false;
  review_detail::Json root;
  std::filesystem::path reviewURL;  // the unedited document, never written
  // What its load read through another account's link: every later save or
  // export writes from it, whichever action of the host runs it.
  core::KeptReads reads;
  std::unordered_set<std::string> originalKeys;
  std::int64_t originalCount = 0;
  std::vector<Row> rows;
  std::vector<RemovedRange> removed;
  std::vector<MarkerRef> markers;
  std::deque<review_detail::Snapshot> undoStack;
  std::deque<review_detail::Snapshot> redoStack;
  // Sorted numeric times of every marker and of the repeated-speech ones.
  std::vector<double> markerTimes;
  std::vector<double> repeatTimes;
  CharacterBreaks breaks;

  bool isRow(std::int64_t row) const { return row >= 0 && static_cast<std::size_t>(row) < rows.size(); }
  review_detail::Snapshot snapshot() const { return {segs, removed, markers}; }
  void restore(review_detail::Snapshot s);
  // Moves the newest snapshot of `from` into the model, the current state
  // onto `to`; false when `from` is empty.
  bool step(std::deque<review_detail::Snapshot>& from, std::deque<review_detail::Snapshot>& to);
  void markersChanged();
  // Sets a row's and its segment's text (already trimmed).
  void setText(std::size_t position, std::string text);
  // Replaces the segment at `position` by a copy changed by `change`.
  template <class F>
  void changeSegment(std::size_t position, F&& change) {
    auto copy = std::make_shared<Segment>(*segs[position]);
    change(*copy);
    segs[position] = std::move(copy);
  }
  std::string repeatReasonText() const;
};

}  // namespace quillomark::extension
