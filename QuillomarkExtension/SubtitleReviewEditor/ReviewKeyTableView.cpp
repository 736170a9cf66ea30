#include "SubtitleReviewEditor/ReviewKeyTableView.hpp"

namespace quillomark::extension {

namespace KeyCode = platform::KeyCode;
namespace Modifier = platform::Modifier;

std::string_view reviewKeyCommandName(ReviewKeyCommand c) {
  switch (c) {
    case ReviewKeyCommand::togglePlay: return "togglePlay";
    case ReviewKeyCommand::shuttleReverse: return "shuttleReverse";
    case ReviewKeyCommand::shuttleStop: return "shuttleStop";
    case ReviewKeyCommand::shuttleForward: return "shuttleForward";
    case ReviewKeyCommand::seekBy: return "seekBy";
    case ReviewKeyCommand::mergeNext: return "mergeNext";
    case ReviewKeyCommand::mergePrevious: return "mergePrevious";
    case ReviewKeyCommand::deleteRows: return "deleteRows";
    case ReviewKeyCommand::beginEdit: return "beginEdit";
    case ReviewKeyCommand::jumpFirst: return "jumpFirst";
    case ReviewKeyCommand::jumpLast: return "jumpLast";
    case ReviewKeyCommand::jumpOutlier: return "jumpOutlier";
    case ReviewKeyCommand::pageMove: return "pageMove";
    case ReviewKeyCommand::showKeymap: return "showKeymap";
    case ReviewKeyCommand::cyclePreview: return "cyclePreview";
    case ReviewKeyCommand::addMarker: return "addMarker";
    case ReviewKeyCommand::deleteSubtitleOnly: return "deleteSubtitleOnly";
    case ReviewKeyCommand::prevNextSubtitle: return "prevNextSubtitle";
  }
  return "?";
}

ReviewModifierClass reviewModifierClass(std::uint64_t flags) {
  flags &= Modifier::deviceIndependentMask & ~(Modifier::numericPad | Modifier::function);
  if (flags & Modifier::command) return ReviewModifierClass::command;
  if (flags == 0) return ReviewModifierClass::none;
  if (flags == Modifier::shift) return ReviewModifierClass::shiftOnly;
  if (flags == Modifier::option) return ReviewModifierClass::optionOnly;
  return ReviewModifierClass::other;
}

std::optional<ReviewKeyBinding> reviewKeyBinding(std::uint16_t key, std::uint64_t flags) {
  using C = ReviewKeyCommand;
  using M = ReviewModifierClass;
  const M m = reviewModifierClass(flags);
  if (m == M::command) return std::nullopt;
  const bool none = m == M::none, shift = m == M::shiftOnly, option = m == M::optionOnly;
  const bool left = key == KeyCode::leftArrow, right = key == KeyCode::rightArrow;
  // In the order of the map: the first matching line decides.
  if (key == KeyCode::space && none) return ReviewKeyBinding{C::togglePlay};
  if (key == KeyCode::j && none) return ReviewKeyBinding{C::shuttleReverse};
  if (key == KeyCode::k && none) return ReviewKeyBinding{C::shuttleStop};
  if (key == KeyCode::l && none) return ReviewKeyBinding{C::shuttleForward};
  if ((left || right) && option) return ReviewKeyBinding{.command = C::prevNextSubtitle, .amount = left ? -1 : 1};
  if ((left || right) && none) return ReviewKeyBinding{.command = C::seekBy, .seconds = left ? -1.0 : 1.0};
  if ((left || right) && shift) return ReviewKeyBinding{.command = C::seekBy, .seconds = left ? -5.0 : 5.0};
  if (key == KeyCode::b && (none || shift)) return ReviewKeyBinding{.command = C::jumpOutlier, .forward = none};
  if (key == KeyCode::p && none) return ReviewKeyBinding{C::cyclePreview};
  if (key == KeyCode::returnKey && none) return ReviewKeyBinding{C::beginEdit};
  if (key == KeyCode::slash && shift) return ReviewKeyBinding{C::showKeymap};
  if (key == KeyCode::m && option) return ReviewKeyBinding{C::addMarker};
  if (key == KeyCode::m && none) return ReviewKeyBinding{C::mergeNext};
  if (key == KeyCode::m && shift) return ReviewKeyBinding{C::mergePrevious};
  if (key == KeyCode::deleteKey) return ReviewKeyBinding{option ? C::deleteSubtitleOnly : C::deleteRows};
  if (key == KeyCode::forwardDelete) return ReviewKeyBinding{C::deleteRows};
  if (key == KeyCode::home) return ReviewKeyBinding{C::jumpFirst};
  if (key == KeyCode::end) return ReviewKeyBinding{C::jumpLast};
  if (key == KeyCode::pageUp) return ReviewKeyBinding{.command = C::pageMove, .amount = -1};
  if (key == KeyCode::pageDown) return ReviewKeyBinding{.command = C::pageMove, .amount = 1};
  return std::nullopt;
}

void ReviewKeyTableView::send(const ReviewKeyBinding& b) {
  auto call = [](const auto& slot, auto... args) {
    if (slot) slot(args...);
  };
  switch (b.command) {
    case ReviewKeyCommand::togglePlay: call(onTogglePlay); break;
    case ReviewKeyCommand::shuttleReverse: call(onShuttleReverse); break;
    case ReviewKeyCommand::shuttleStop: call(onShuttleStop); break;
    case ReviewKeyCommand::shuttleForward: call(onShuttleForward); break;
    case ReviewKeyCommand::seekBy: call(onSeekBy, b.seconds); break;
    case ReviewKeyCommand::mergeNext: call(onMergeNext); break;
    case ReviewKeyCommand::mergePrevious: call(onMergePrevious); break;
    case ReviewKeyCommand::deleteRows: call(onDeleteRows); break;
    case ReviewKeyCommand::beginEdit: call(onBeginEdit); break;
    case ReviewKeyCommand::jumpFirst: call(onJumpFirst); break;
    case ReviewKeyCommand::jumpLast: call(onJumpLast); break;
    case ReviewKeyCommand::jumpOutlier: call(onJumpOutlier, b.forward); break;
    case ReviewKeyCommand::pageMove: call(onPageMove, b.amount); break;
    case ReviewKeyCommand::showKeymap: call(onShowKeymap); break;
    case ReviewKeyCommand::cyclePreview: call(onCyclePreview); break;
    case ReviewKeyCommand::addMarker: call(onAddMarker); break;
    case ReviewKeyCommand::deleteSubtitleOnly: call(onDeleteSubtitleOnly); break;
    case ReviewKeyCommand::prevNextSubtitle: call(onPrevNextSubtitle, b.amount); break;
  }
}

bool ReviewKeyTableView::keyDown(const platform::KeyEvent& event) {
  const auto binding = reviewKeyBinding(event.keyCode, event.modifierFlags);
  if (!binding) return TableView::keyDown(event);
  // A command may replace the table's rows; the table stays until it returns.
  const auto keep = shared_from_this();
  send(*binding);
  return true;
}

}  // namespace quillomark::extension
