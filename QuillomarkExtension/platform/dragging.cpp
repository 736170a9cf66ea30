/*
 * Implements pasteboard lookups, the steps of an incoming drop and the end of an outgoing drag. A
 * PasteboardItem keeps its types in insertion order, each once, some without data; Pasteboard
 * searches its items in order. deliverDrop checks the destination's registered types before it
 * calls draggingEntered, then either draggingExited or performDragOperation. DraggingSession holds
 * its source weakly and reports the end to it at most once.
 */
#include "platform/dragging.hpp"

#include <algorithm>

#include "platform/view.hpp"

namespace quillomark::platform {

// An existing entry of this type gets the new data and keeps its place; otherwise the type is
// appended.
void PasteboardItem::setData(std::string bytes, std::string_view type) {
  for (auto& [t, data] : entries_)
    if (t == type) {
      data = std::move(bytes);
      return;
    }
  entries_.emplace_back(std::string(type), std::move(bytes));
}

// A type already present, with or without data, is left alone; a new one is added without data, so
// dataForType gives nothing for it.
void PasteboardItem::declareType(std::string_view type) {
  for (const auto& entry : entries_)
    if (entry.first == type) return;
  entries_.emplace_back(std::string(type), std::nullopt);
}

std::optional<std::string> PasteboardItem::dataForType(std::string_view type) const {
  for (const auto& [t, data] : entries_)
    if (t == type) return data;
  return std::nullopt;
}

std::vector<std::string> PasteboardItem::types() const {
  std::vector<std::string> out;
  for (const auto& entry : entries_) out.push_back(entry.first);
  return out;
}

// The order of `types` wins over item order: for {A, B}, with item 0 declaring B and item 1
// declaring A, the result is A.
std::optional<std::string> Pasteboard::availableTypeFromArray(const std::vector<std::string>& types) const {
  for (const auto& type : types)
    for (const auto& item : items) {
      const auto declared = item.types();
      if (std::find(declared.begin(), declared.end(), type) != declared.end()) return type;
    }
  return std::nullopt;
}

// Stops at the first item that declares the type, even if that item holds no data for it; later
// items are not tried.
std::optional<std::string> Pasteboard::dataForType(std::string_view type) const {
  for (const auto& item : items) {
    const auto declared = item.types();
    if (std::find(declared.begin(), declared.end(), type) != declared.end()) return item.dataForType(type);
  }
  return std::nullopt;
}

bool deliverDrop(DraggingDestination& destination, const DraggingInfo& info) {
  if (!info.pasteboard.availableTypeFromArray(destination.registeredDraggedTypes())) return false;
  // A refusal on entry is followed by draggingExited and never by performDragOperation.
  if (destination.draggingEntered(info) == DragOperation::none) {
    destination.draggingExited(&info);
    return false;
  }
  return destination.performDragOperation(info);
}

std::string DragImage::describe() const {
  return geometryNumber(size.width) + "x" + geometryNumber(size.height) + " radius=" + geometryNumber(cornerRadius) +
         " fill=" + fill.describe() + " " + quotedText(text) + " (" + font.describe() + ", " + textColor.describe() +
         ")";
}

DragOperation DraggingSession::sourceOperationMask(DraggingContext context) {
  auto source = source_.lock();
  return source ? source->sourceOperationMask(*this, context) : DragOperation::none;
}

void DraggingSession::end(Point screenPoint, DragOperation operation) {
  // ended_ is set before the source is called, so an end() made from inside draggingSessionEnded
  // returns at once.
  if (ended_) return;
  ended_ = true;
  // Keeps this session alive while the source runs, in case the source releases the last owning
  // pointer.
  auto keep = weak_from_this().lock();  // the source may drop the last owner
  if (auto source = source_.lock()) source->draggingSessionEnded(*this, screenPoint, operation);
}

}  // namespace quillomark::platform
