// Playback and the transport: the row selection the commands end with, the
// centring scroll, the transport icons and play or pause, the overlay
// text. The preview player, the shuttle, seeks, merges, deletions, jumps
// and the playhead tick are not wired yet: without them these commands
// cannot act and beep, and the notices they react to change nothing.
#include "SubtitleReviewEditor/SubtitleReviewEditorView.hpp"

#include <algorithm>

namespace quillomark::extension {

using namespace platform;
using Editor = SubtitleReviewEditorView;

void Editor::setUpPlayer() {}

void Editor::selectRow(std::int64_t row) {
  if (!isRow(row)) return;
  highlightedRow = row;
  followSuspended = false;
  followPill->hidden = true;
  programmaticScroll = true;
  tableView->selectRowIndexes({row}, false);
  tableView->scrollRowToVisible(row);
  programmaticScroll = false;
}

void Editor::centerRow(std::int64_t row) {
  ClipView* clip = tableView->enclosingClipView();
  ScrollView* scroll = tableView->enclosingScrollView();
  if (!clip || !scroll) return;
  const double clipHeight = clip->frame.size.height;
  const double y = std::max(0.0, std::min(tableView->frame.size.height - clipHeight,
                                          tableView->rectOfRow(row).midY() - clipHeight / 2));
  programmaticScroll = true;
  clip->scrollToPoint(Point{0, y});
  scroll->reflectScrolledClipView(*clip);
  programmaticScroll = false;
}

void Editor::updatePlayButtonIcon(bool playing) {
  if (auto image = services.platform.symbols.image(playing ? "pause.fill" : "play.fill", 15, FontWeight::semibold)) {
    playButton->image = image;
    playButton->imagePosition = ImagePosition::imageOnly;
    playButton->contentTintColor = Color::named(SystemColor::white);
    playButton->title = "";
  } else {
    playButton->image.reset();
    playButton->title = playing ? "II" : ">";
  }
}

void Editor::updateMuteButtonIcon() {
  const bool muted = player && player->isMuted();
  if (auto image = services.platform.symbols.image(muted ? "speaker.slash.fill" : "speaker.wave.2.fill", 13,
                                                   FontWeight::medium)) {
    muteButton->image = image;
    muteButton->imagePosition = ImagePosition::imageOnly;
    muteButton->contentTintColor = muted ? Color::tertiaryLabelColor() : Color::named(SystemColor::white);
    muteButton->title = "";
  } else {
    muteButton->image.reset();
    muteButton->title = muted ? "무음" : "소리";
  }
}

void Editor::togglePlayback() {
  if (!player) {
    beep();
    return;
  }
  if (player->rate() != 0) player->pause();
  else player->setRate(forwardShuttle);
}

void Editor::togglePlayClicked() { togglePlayback(); }

void Editor::refreshOverlay() {
  if (!player) return;
  const double t = player->currentTime();
  std::string text;
  for (const Row& r : model->rows())
    if (r.start <= t && t < r.end) {
      text = " " + r.text + " ";
      break;
    }
  overlayLabel->stringValue = text;
  overlayLabel->hidden = text.empty();
}

// Commands that need the player or the document operations not wired yet.
void Editor::shuttleReverse() { beep(); }
void Editor::shuttleStop() { beep(); }
void Editor::shuttleForward() { beep(); }
void Editor::seekBy(double) {}
void Editor::mergeSelectedWithNext() { beep(); }
void Editor::mergeSelectedWithPrevious() { beep(); }
void Editor::deleteSelectedRanges() { beep(); }
void Editor::jumpToEdge(bool) {}
void Editor::jumpToOutlier(bool) { beep(); }
void Editor::pageMove(std::int64_t) {}
void Editor::syncPlayhead(double) {}
void Editor::playheadTick(double) {}
void Editor::jumpToPreviousSubtitle() {}
void Editor::jumpToNextSubtitle() {}
void Editor::previewClicked() {}
void Editor::sliderMoved() {}
void Editor::toggleMute() { updateMuteButtonIcon(); }
void Editor::scrollChanged() {}
void Editor::resumeFollow() {}

}  // namespace quillomark::extension
