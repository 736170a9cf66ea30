#pragma once
// A narrow way into the review editor for the states no user reaches
// quickly: the player a test records with, keyboard seeks in flight, the
// search cursor, the follow rule's pause and the row it last named, the
// click that just changed the selection, a preview size off the cycle,
// and the shortcuts popover (shown beside the view tree, not in it).
// Views are found in the view tree (editor_views.hpp).
#include <memory>

#include "SubtitleReviewEditor/SubtitleReviewEditorView.hpp"

namespace quillomark::extension {

struct ReviewEditorTestAccess {
  using E = SubtitleReviewEditorView;
  using Search = ReviewSearchBar;
  using Commands = ReviewCommands;
  using Transport = ReviewTransport;
  using Table = ReviewTable;
  struct Inside {
    decltype(Transport::player_)& player;
    decltype(Transport::keySeekTarget)& keySeekTarget;
    decltype(Transport::pendingKeySeeks)& pendingKeySeeks;
    decltype(Transport::playerRatio)& playerRatio;
    decltype(Search::searchCursor)& searchCursor;
    decltype(Table::followSuspended)& followSuspended;
    decltype(Table::highlightedRow)& highlightedRow;
    decltype(Table::selectionJustChanged)& selectionJustChanged;
    decltype(Commands::keymapPopover)& keymapPopover;
  };
  static Inside of(E& e) {
    return Inside{
        e.transport_.player_,     e.transport_.keySeekTarget,    e.transport_.pendingKeySeeks,
        e.transport_.playerRatio, e.search_.searchCursor,        e.table_.followSuspended,
        e.table_.highlightedRow,  e.table_.selectionJustChanged, e.commands_.keymapPopover,
    };
  }
};

}  // namespace quillomark::extension

namespace quillomark::review_tests {

inline extension::ReviewEditorTestAccess::Inside in(extension::SubtitleReviewEditorView& e) {
  return extension::ReviewEditorTestAccess::of(e);
}
inline extension::ReviewEditorTestAccess::Inside in(const extension::SubtitleReviewEditorView& e) {
  return in(const_cast<extension::SubtitleReviewEditorView&>(e));
}
inline extension::ReviewEditorTestAccess::Inside in(extension::SubtitleReviewEditorView* e) { return in(*e); }
inline extension::ReviewEditorTestAccess::Inside in(const std::shared_ptr<extension::SubtitleReviewEditorView>& e) {
  return in(*e);
}

}  // namespace quillomark::review_tests
