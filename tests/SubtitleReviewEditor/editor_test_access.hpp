#pragma once
// A narrow way into the review editor for the states no user reaches
// quickly: the player a test records with, a seek in flight, the search
// cursor, the follow rule's pause, and the views a test reads without
// hunting for them in the view tree.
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
    decltype(Table::scrollView)& scrollView;
    decltype(E::onboardingOverlay)& onboardingOverlay;
    decltype(Commands::noticeLabel)& noticeLabel;
    decltype(Transport::playerRatio)& playerRatio;
    decltype(Search::matchLabel)& matchLabel;
    decltype(Commands::keymapPopover)& keymapPopover;
    decltype(Table::followPill)& followPill;
    decltype(Transport::overlayLabel)& overlayLabel;
    decltype(Transport::slider)& slider;
    decltype(Transport::transportBar)& transportBar;
    decltype(Transport::player_)& player;
    decltype(E::sizeBadge)& sizeBadge;
    decltype(Search::searchCursor)& searchCursor;
    decltype(Transport::playerHeightC)& playerHeightC;
    decltype(Transport::playerContainer)& playerContainer;
    decltype(Search::searchField)& searchField;
    decltype(Search::searchBarHeight)& searchBarHeight;
    decltype(Transport::duration)& duration;
    decltype(Search::searchMatches)& searchMatches;
    decltype(Commands::keymapAttentionDot)& keymapAttentionDot;
    decltype(Table::followSuspended)& followSuspended;
    decltype(Transport::rateLabel)& rateLabel;
    decltype(Transport::keySeekTarget)& keySeekTarget;
    decltype(Commands::countLabel)& countLabel;
    decltype(Commands::stripPeriodsCheck)& stripPeriodsCheck;
    decltype(E::resizeEventCount)& resizeEventCount;
    decltype(Search::replaceField)& replaceField;
    decltype(Transport::timeLabel)& timeLabel;
    decltype(Search::searchBar)& searchBar;
    decltype(Transport::pendingKeySeeks)& pendingKeySeeks;
    decltype(Transport::loadingSpinner)& loadingSpinner;
    decltype(Table::selectionJustChanged)& selectionJustChanged;
    decltype(E::onboardingDontShowCheck)& onboardingDontShowCheck;
    decltype(Transport::muteButton)& muteButton;
    decltype(Transport::mediaReady)& mediaReady;
    decltype(Commands::keymapHeaderButton)& keymapHeaderButton;
    decltype(Table::highlightedRow)& highlightedRow;
    decltype(Transport::forwardShuttle)& forwardShuttle;
    decltype(Table::editingRow_)& editingRow;
  };
  static Inside of(E& e) {
    return Inside{
        e.table_.scrollView,           e.onboardingOverlay,
        e.commands_.noticeLabel,       e.transport_.playerRatio,
        e.search_.matchLabel,          e.commands_.keymapPopover,
        e.table_.followPill,           e.transport_.overlayLabel,
        e.transport_.slider,           e.transport_.transportBar,
        e.transport_.player_,          e.sizeBadge,
        e.search_.searchCursor,        e.transport_.playerHeightC,
        e.transport_.playerContainer,  e.search_.searchField,
        e.search_.searchBarHeight,     e.transport_.duration,
        e.search_.searchMatches,       e.commands_.keymapAttentionDot,
        e.table_.followSuspended,      e.transport_.rateLabel,
        e.transport_.keySeekTarget,    e.commands_.countLabel,
        e.commands_.stripPeriodsCheck, e.resizeEventCount,
        e.search_.replaceField,        e.transport_.timeLabel,
        e.search_.searchBar,           e.transport_.pendingKeySeeks,
        e.transport_.loadingSpinner,   e.table_.selectionJustChanged,
        e.onboardingDontShowCheck,     e.transport_.muteButton,
        e.transport_.mediaReady,       e.commands_.keymapHeaderButton,
        e.table_.highlightedRow,       e.transport_.forwardShuttle,
        e.table_.editingRow_,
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
