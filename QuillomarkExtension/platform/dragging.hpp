#pragma once
// Drag and drop: the pasteboard a drag carries, a view that takes drops
// (a dragging destination), a view that starts drags (a dragging source),
// and the session of one outgoing drag.
//
// On the platform the window server routes a drag to the destination under
// the pointer and ends an outgoing session when the user lets go. Here
// whoever plays the user does both: deliverDrop() plays an incoming drag,
// DraggingSession::end() the end of an outgoing one.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/color.hpp"
#include "platform/font.hpp"
#include "platform/geometry.hpp"

namespace quillomark::platform {

// NSDragOperation: a bit set; `none` refuses.
enum class DragOperation : std::uint32_t { none = 0, copy = 1, link = 2, generic = 4, private_ = 8, move = 16,
                                           delete_ = 32 };

enum class DraggingContext { outsideApplication, withinApplication };

// One item of a pasteboard: data by type. A type may be declared without
// data (a promise the source did not keep).
class PasteboardItem {
 public:
  void setData(std::string bytes, std::string_view type);
  void declareType(std::string_view type);
  std::optional<std::string> dataForType(std::string_view type) const;
  std::vector<std::string> types() const;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> entries_;
};

class Pasteboard {
 public:
  std::vector<PasteboardItem> items;
  // The first of `types` that some item declares, or nothing.
  std::optional<std::string> availableTypeFromArray(const std::vector<std::string>& types) const;
  // The data of the first item that declares `type`.
  std::optional<std::string> dataForType(std::string_view type) const;
};

// What a destination learns of an incoming drag (NSDraggingInfo).
struct DraggingInfo {
  Pasteboard pasteboard;
  Point location;
};

// A view that takes drops of the types it registered.
class DraggingDestination {
 public:
  virtual ~DraggingDestination() = default;
  void registerForDraggedTypes(std::vector<std::string> types) { registered_ = std::move(types); }
  const std::vector<std::string>& registeredDraggedTypes() const { return registered_; }

  virtual DragOperation draggingEntered(const DraggingInfo& info) = 0;
  virtual void draggingExited(const DraggingInfo* info) = 0;
  virtual bool performDragOperation(const DraggingInfo& info) = 0;

 private:
  std::vector<std::string> registered_;
};

// Plays a drag from outside onto `destination` and lets go over it, as the
// window server does: a pasteboard without any registered type never
// reaches the destination; one it refuses on entry leaves again. True when
// the destination took the drop.
bool deliverDrop(DraggingDestination& destination, const DraggingInfo& info);

// The picture that follows the pointer: a filled rounded rectangle with a
// centred text.
struct DragImage {
  Size size;
  double cornerRadius = 0;
  Color fill;
  std::string text;
  Font font;
  Color textColor;
  std::string describe() const;
  bool operator==(const DragImage&) const = default;
};

struct DraggingItem {
  PasteboardItem item;
  Rect draggingFrame;
  DragImage image;
};

struct MouseEvent {
  Point locationInWindow;
  int clickCount = 1;
};

class DraggingSession;

// A view that starts drags.
class DraggingSource {
 public:
  virtual ~DraggingSource() = default;
  virtual DragOperation sourceOperationMask(DraggingSession& session, DraggingContext context) = 0;
  // The drag ended at `screenPoint`; `operation` none: refused or cancelled.
  virtual void draggingSessionEnded(DraggingSession& session, Point screenPoint, DragOperation operation) = 0;
};

// One outgoing drag, from beginDraggingSession until end().
class DraggingSession : public std::enable_shared_from_this<DraggingSession> {
 public:
  DraggingSession(std::vector<DraggingItem> items, MouseEvent event, std::weak_ptr<DraggingSource> source)
      : items_(std::move(items)), event_(event), source_(std::move(source)) {}

  const std::vector<DraggingItem>& items() const { return items_; }
  const MouseEvent& event() const { return event_; }
  // What the source allows for a drop target in `context`.
  DragOperation sourceOperationMask(DraggingContext context);
  // The user lets go: the target's operation, none when it refused. The
  // source hears it once; a second end does nothing.
  void end(Point screenPoint, DragOperation operation);
  bool ended() const { return ended_; }

 private:
  std::vector<DraggingItem> items_;
  MouseEvent event_;
  std::weak_ptr<DraggingSource> source_;
  bool ended_ = false;
};

}  // namespace quillomark::platform
