#pragma once
// One subtitle review document while the review editor is open: the
// segments as the document stores them, the rows the table shows, the time
// ranges whose media the user deleted, the user's markers, an undo and a
// redo history, and the identity of every segment of the unedited document,
// so that edited rows can be told apart.
//
// The model never saves by itself: after an operation reports a change, the
// editor saves the edited copy (saveReview) and redraws. Operations that
// refuse leave everything as it was and record no undo step. Row positions
// are indices into rows(), which are also indices into the segments. Main
// thread only.
//
// The document: a JSON object whose "segments" is a non-empty array of
// objects ({"id", "start", "end", "text", "words": [{"word", "start",
// "end"}], ...}), with the optional root keys "mediaPath", "wavPath",
// "removed_ranges" ([[start, end], ...] seconds of source time),
// "user_markers" ([{"t", "label", "kind"?}]), "timelineClips",
// "layeredPreview" and "presplit". Every key the model does not manage, in
// the root or in a segment, is written back as it was read.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "SubtitleReviewEditor/OutlierKind.hpp"
#include "core/link_reads.hpp"
#include "platform/bundle.hpp"
#include "platform/shared_store.hpp"

namespace quillomark::extension {

class SubtitleReviewModel {
 public:
  using Json = nlohmann::ordered_json;

  // One table row: a segment's times read as seconds and its text trimmed
  // of blanks and tabs (line breaks stay).
  struct Row {
    std::int64_t index = 0;
    double start = 0;
    double end = 0;
    std::string text;
    bool operator==(const Row&) const = default;
  };

  // A stretch of a row text in UTF-16 code units, as text fields count.
  struct Utf16Range {
    std::size_t location = 0;
    std::size_t length = 0;
    bool operator==(const Utf16Range&) const = default;
  };

  // One occurrence of a search query; never spans two rows.
  struct SearchMatch {
    std::int64_t row = 0;
    Utf16Range range;
    bool operator==(const SearchMatch&) const = default;
  };

  // [start, end] in seconds as the document holds it (a loaded entry keeps
  // whatever numbers it had).
  using RemovedRange = std::vector<double>;

  // At most this many undo steps are kept.
  static constexpr std::size_t UNDO_LIMIT = 100;
  // A marker label keeps at most this many characters.
  static constexpr std::size_t MARKER_LABEL_CHARACTERS = 40;
  // Both halves of a split last at least this long.
  static constexpr double MIN_SPLIT_PART_SEC = 0.5;
  static constexpr std::string_view REPEATED_SPEECH_KIND = "repeatedSpeech";

  // Loads the edited copy (subtitleReviewEditedURL) when it holds segments,
  // else `reviewURL` (subtitle_review.json); nothing when neither is a
  // review document. The bundle gives the reason texts; it outlives the
  // model.
  static std::unique_ptr<SubtitleReviewModel> loadReview(const std::filesystem::path& reviewURL,
                                                         platform::SharedStore& store,
                                                         const platform::Bundle& bundle);
  // The same with the edited copy's location given (nothing: no container).
  static std::unique_ptr<SubtitleReviewModel> loadReview(const std::filesystem::path& reviewURL,
                                                         const std::optional<std::filesystem::path>& editedURL,
                                                         const platform::Bundle& bundle);
  ~SubtitleReviewModel();
  SubtitleReviewModel(const SubtitleReviewModel&) = delete;
  SubtitleReviewModel& operator=(const SubtitleReviewModel&) = delete;

  // ---- The document ----
  const std::vector<Row>& rows() const;
  std::size_t segmentCount() const;
  // The segment object at `position` with every key it will be written with
  // ("id" is set to the position by saveReview, in the written document).
  Json segment(std::size_t position) const;
  const std::optional<std::string>& mediaPath() const;
  const std::optional<std::string>& wavPath() const;
  bool restoredFromEdited() const;
  // The root object as loaded, the base of every save; its "segments" is an
  // empty placeholder (the live segments are the model's).
  const Json& rootDict() const;
  const std::unordered_set<std::string>& originalKeys() const;
  std::int64_t originalCount() const;
  const std::vector<RemovedRange>& removedRanges() const;
  std::size_t markerCount() const;
  const Json& marker(std::size_t position) const;

  // Writes the document, segments numbered from 0, to a temporary file
  // beside `location` and renames it over; false when it cannot (a target
  // that is not a regular file, or that is the unedited review document,
  // is refused and left as it was).
  bool saveReview(const std::filesystem::path& location) const;
  // The whole document as saveReview writes it.
  std::string serializedDocument() const;
  // What the document's load read through another account's link, to be
  // noted again (note_again) in the host's action under way before anything
  // is written from it.
  const core::KeptReads& readThrough() const;

  void rebuildRows();
  // "start|end|text": times to the millisecond, text trimmed.
  static std::string segmentKey(const Json& segment);
  std::string segmentKey(std::size_t position) const;
  // Segments whose identity the unedited document did not hold.
  std::int64_t dirtyCount() const;
  bool isSegmentDirty(std::size_t position) const;

  // ---- History ----
  // Records the segments, removed ranges and markers before a change and
  // empties the redo history; every edit calls it once, after its checks.
  void pushUndo();
  bool undo();
  bool redo();
  std::size_t undoCount() const;
  std::size_t redoCount() const;

  // ---- Edits ----
  void setRowText(std::int64_t row, std::string_view text);
  // Splits at a character offset (grapheme clusters) into the row text.
  bool splitRow(std::int64_t row, std::int64_t characterOffset);
  bool mergeWithNext(std::int64_t row);
  std::int64_t removeEmptyRows();
  std::int64_t stripTrailingPeriods();
  bool deleteSubtitlesOnly(const std::set<std::int64_t>& rows);
  bool deleteRowsWithMedia(const std::set<std::int64_t>& rows);
  // True when a marker was added, false when markers were removed (and
  // when the playhead time is not a finite number: then nothing changes).
  bool toggleMarker(std::string_view label, double playhead);
  bool hasMarker(std::int64_t row) const;
  OutlierKind outlierKind(std::int64_t row) const;
  std::string outlierReason(OutlierKind kind) const;
  // Markers of kind "repeatedSpeech" at the start of every row that holds
  // an abandoned start; the number added.
  std::int64_t addRepeatedSpeechMarkers();

  // ---- Search and replace (case ignored, no locale) ----
  std::vector<std::int64_t> searchRows(std::string_view query) const;
  std::vector<SearchMatch> findMatches(std::string_view query) const;
  bool replaceMatch(std::int64_t row, Utf16Range range, std::string_view replacement);
  std::int64_t replaceAll(std::string_view query, std::string_view replacement);

  struct Impl;

 private:
  explicit SubtitleReviewModel(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillomark::extension
