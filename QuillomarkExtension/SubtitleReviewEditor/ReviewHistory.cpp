// The undo and redo history, and the bookkeeping that follows a change.
#include <algorithm>

#include "SubtitleReviewEditor/ReviewDocument.hpp"

namespace quillomark::extension {

// Replaces segments, removed spans and markers with the snapshot's, then rebuilds the marker time
// lists. Rows are left for the caller to rebuild.
void SubtitleReviewModel::Impl::restore(review_detail::Snapshot snap) {
  segs = std::move(snap.segs);
  removed = std::move(snap.removed);
  markers = std::move(snap.markers);
  markersChanged();
}

// Markers without a numeric "t" are skipped. Both lists are sorted for outlierKind's binary
// search.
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
  // At UNDO_LIMIT the oldest step is dropped. Any new change clears the redo history.
  if (s.undoStack.size() >= UNDO_LIMIT) s.undoStack.pop_front();
  s.undoStack.push_back(s.snapshot());
  s.redoStack.clear();
}

// Takes the newest snapshot from one stack and pushes the current state onto the other, so an undo
// followed by a redo returns to the same state.
bool SubtitleReviewModel::Impl::step(std::deque<review_detail::Snapshot>& from,
                                     std::deque<review_detail::Snapshot>& to) {
  if (from.empty()) return false;
  review_detail::Snapshot taken = std::move(from.back());
  from.pop_back();
  to.push_back(snapshot());
  restore(std::move(taken));
  return true;
}

// A redo pushes onto the undo history without its cap and keeps the redo
// history: only a new change ends it.
bool SubtitleReviewModel::undo() {
  // restore replaces the segments but not the rows, so the rows are rebuilt on success.
  if (!impl_->step(impl_->undoStack, impl_->redoStack)) return false;
  rebuildRows();
  return true;
}

bool SubtitleReviewModel::redo() {
  if (!impl_->step(impl_->redoStack, impl_->undoStack)) return false;
  rebuildRows();
  return true;
}

std::size_t SubtitleReviewModel::undoCount() const { return impl_->undoStack.size(); }
std::size_t SubtitleReviewModel::redoCount() const { return impl_->redoStack.size(); }

}  // namespace quillomark::extension
