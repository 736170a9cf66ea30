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
    decltype(Transport::keySeekTarget_)& keySeekTarget;
    decltype(Transport::pendingKeySeeks_)& pendingKeySeeks;
    decltype(Transport::playerRatio_)& playerRatio;
    decltype(Search::searchCursor_)& searchCursor;
    decltype(Table::followSuspended_)& followSuspended;
    decltype(Table::highlightedRow_)& highlightedRow;
    decltype(Table::selectionJustChanged_)& selectionJustChanged;
    decltype(Commands::keymapPopover_)& keymapPopover;
  };
  static Inside of(E& e) {
    return Inside{
        e.transport_.player_,      e.transport_.keySeekTarget_,    e.transport_.pendingKeySeeks_,
        e.transport_.playerRatio_, e.search_.searchCursor_,        e.table_.followSuspended_,
        e.table_.highlightedRow_,  e.table_.selectionJustChanged_, e.commands_.keymapPopover_,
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
