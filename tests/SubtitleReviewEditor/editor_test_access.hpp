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
  struct Inside {
    decltype(E::scrollView)& scrollView;
    decltype(E::onboardingOverlay)& onboardingOverlay;
    decltype(Commands::noticeLabel)& noticeLabel;
    decltype(E::playerRatio)& playerRatio;
    decltype(Search::matchLabel)& matchLabel;
    decltype(Commands::keymapPopover)& keymapPopover;
    decltype(E::followPill)& followPill;
    decltype(E::overlayLabel)& overlayLabel;
    decltype(E::slider)& slider;
    decltype(E::transportBar)& transportBar;
    decltype(E::player_)& player;
    decltype(E::sizeBadge)& sizeBadge;
    decltype(Search::searchCursor)& searchCursor;
    decltype(E::playerHeightC)& playerHeightC;
    decltype(E::playerContainer)& playerContainer;
    decltype(Search::searchField)& searchField;
    decltype(Search::searchBarHeight)& searchBarHeight;
    decltype(E::duration)& duration;
    decltype(Search::searchMatches)& searchMatches;
    decltype(Commands::keymapAttentionDot)& keymapAttentionDot;
    decltype(E::followSuspended)& followSuspended;
    decltype(E::rateLabel)& rateLabel;
    decltype(E::keySeekTarget)& keySeekTarget;
    decltype(Commands::countLabel)& countLabel;
    decltype(Commands::stripPeriodsCheck)& stripPeriodsCheck;
    decltype(E::resizeEventCount)& resizeEventCount;
    decltype(Search::replaceField)& replaceField;
    decltype(E::timeLabel)& timeLabel;
    decltype(Search::searchBar)& searchBar;
    decltype(E::pendingKeySeeks)& pendingKeySeeks;
    decltype(E::loadingSpinner)& loadingSpinner;
    decltype(E::selectionJustChanged)& selectionJustChanged;
    decltype(E::onboardingDontShowCheck)& onboardingDontShowCheck;
    decltype(E::muteButton)& muteButton;
    decltype(E::mediaReady)& mediaReady;
    decltype(Commands::keymapHeaderButton)& keymapHeaderButton;
    decltype(E::highlightedRow)& highlightedRow;
    decltype(E::forwardShuttle)& forwardShuttle;
    decltype(E::editingRow_)& editingRow;
  };
  static Inside of(E& e) {
    return Inside{
        e.scrollView,
        e.onboardingOverlay,
        e.commands_.noticeLabel,
        e.playerRatio,
        e.search_.matchLabel,
        e.commands_.keymapPopover,
        e.followPill,
        e.overlayLabel,
        e.slider,
        e.transportBar,
        e.player_,
        e.sizeBadge,
        e.search_.searchCursor,
        e.playerHeightC,
        e.playerContainer,
        e.search_.searchField,
        e.search_.searchBarHeight,
        e.duration,
        e.search_.searchMatches,
        e.commands_.keymapAttentionDot,
        e.followSuspended,
        e.rateLabel,
        e.keySeekTarget,
        e.commands_.countLabel,
        e.commands_.stripPeriodsCheck,
        e.resizeEventCount,
        e.search_.replaceField,
        e.timeLabel,
        e.search_.searchBar,
        e.pendingKeySeeks,
        e.loadingSpinner,
        e.selectionJustChanged,
        e.onboardingDontShowCheck,
        e.muteButton,
        e.mediaReady,
        e.commands_.keymapHeaderButton,
        e.highlightedRow,
        e.forwardShuttle,
        e.editingRow_,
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
