#pragma once
// Headless views: a tree that records what the builders set (texts, titles,
// tags, identifiers, hidden and enabled states, colours, fonts, sizes,
// constraints), answers hit tests and dumps itself as readable text. Views
// are always held by std::shared_ptr (make them with std::make_shared), so
// constraints and closures can refer to them weakly.
//
// Coordinates: a frame is in the superview's coordinates; a view that is
// not flipped has its origin at the bottom left, a flipped one at the top
// left, as on the platform.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/color.hpp"
#include "platform/geometry.hpp"
#include "platform/layout_constraint.hpp"
#include "platform/layout_metrics.hpp"

namespace quillomark::platform {

class GraphicsContext;
class Window;

struct Layer {
  std::optional<Color> backgroundColor;
  std::optional<Color> borderColor;
  double borderWidth = 0;
  double cornerRadius = 0;
  bool masksToBounds = false;
  bool operator==(const Layer&) const = default;
};

struct DumpOptions {
  bool frames = false;       // each view's frame
  bool constraints = false;  // the constraints installed on each view
  bool hiddenViews = true;   // false: leave hidden views (and what they hold) out
};

class View : public std::enable_shared_from_this<View> {
 public:
  View() = default;
  explicit View(Rect f) : frame(f) {}
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // The platform class this view stands for ("NSView", "NSButton", ...).
  virtual std::string className() const { return "NSView"; }

  // Recorded state.
  Rect frame;
  std::string identifier;
  std::int64_t tag = 0;
  bool hidden = false;
  std::string toolTip;
  bool translatesAutoresizingMaskIntoConstraints = true;
  bool autoresizesWidth = false;   // flexible width
  bool autoresizesHeight = false;  // flexible height
  bool wantsLayer = false;
  Layer layer;
  bool needsLayout = false;
  bool needsDisplay = false;
  // Content hugging and compression resistance, horizontal and vertical.
  float huggingHorizontal = LayoutPriority::defaultLow;
  float huggingVertical = LayoutPriority::defaultLow;
  float compressionHorizontal = LayoutPriority::defaultHigh;
  float compressionVertical = LayoutPriority::defaultHigh;

  Rect bounds() const { return Rect{{0, 0}, frame.size}; }
  virtual bool isFlipped() const { return false; }

  // Hierarchy.
  void addSubview(std::shared_ptr<View> view);
  // Also drops the constraints that views outside it hold on the removed
  // subtree, as the platform does.
  void removeFromSuperview();
  void removeAllSubviews();
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  View* superview() const { return superview_; }
  bool isDescendantOf(const View& other) const;  // true for the view itself
  Window* window() const;

  // Called when the view (or an ancestor) enters or leaves a window.
  virtual void viewDidMoveToWindow() {}

  // Layout and drawing (platform/layout_engine.hpp, platform/render_tree.hpp).
  // The natural size of a new class of view; the platform's own controls
  // get theirs from the engine (intrinsicSizeOf), other views have none.
  virtual IntrinsicSize intrinsicContentSize(const TextMeasurer&) const { return {}; }
  // After the engine has placed this view's subviews and before it lays out
  // each of them: a view that places some subviews itself does it here.
  virtual void layout() {}
  // What the view draws itself, in its own coordinates (y downward when
  // flipped, upward otherwise), over the look of its class and under its
  // subviews.
  virtual void drawRect(GraphicsContext&, Rect /*dirtyRect*/) const {}

  // Hit testing: the front-most view under `point` (in the superview's
  // coordinates), or nullptr; hidden views and their subviews take nothing.
  virtual View* hitTest(Point pointInSuperview);
  // Where a point of the superview lies in this view's own coordinates.
  Point convertFromSuperview(Point p) const;

  // Anchors and the constraints installed on this view.
  LayoutAnchor leadingAnchor() { return anchor(LayoutAttribute::leading); }
  LayoutAnchor trailingAnchor() { return anchor(LayoutAttribute::trailing); }
  LayoutAnchor leftAnchor() { return anchor(LayoutAttribute::left); }
  LayoutAnchor rightAnchor() { return anchor(LayoutAttribute::right); }
  LayoutAnchor topAnchor() { return anchor(LayoutAttribute::top); }
  LayoutAnchor bottomAnchor() { return anchor(LayoutAttribute::bottom); }
  LayoutAnchor widthAnchor() { return anchor(LayoutAttribute::width); }
  LayoutAnchor heightAnchor() { return anchor(LayoutAttribute::height); }
  LayoutAnchor centerXAnchor() { return anchor(LayoutAttribute::centerX); }
  LayoutAnchor centerYAnchor() { return anchor(LayoutAttribute::centerY); }
  const std::vector<ConstraintRef>& constraints() const { return constraints_; }
  // Active constraints anywhere in the tree above or below that involve
  // this view, for tests that ask "how wide is it meant to be".
  std::vector<ConstraintRef> constraintsAffecting(LayoutAttribute attribute) const;

  // Searching, depth first, the view itself first.
  View* viewWithTag(std::int64_t tag);
  View* findByIdentifier(std::string_view identifier);
  std::vector<View*> findAll(const std::function<bool(const View&)>& predicate);
  template <class T>
  std::vector<T*> descendantsOfType() {
    std::vector<T*> out;
    for (View* v : findAll([](const View& v) { return dynamic_cast<const T*>(&v) != nullptr; }))
      out.push_back(static_cast<T*>(v));
    return out;
  }
  // A view (this one or below) that shows `text` (exactly) as its text.
  View* findByText(std::string_view text);

  // What the view shows as text (labels, fields, button titles); empty
  // for plain views.
  virtual std::string displayedText() const { return ""; }

  // The tree as text, one view per line, indented by two spaces per level.
  std::string dump(const DumpOptions& options = {}) const;
  // This view's line without indentation.
  std::string describeLine(const DumpOptions& options = {}) const;

  // The name used for this view in constraint texts.
  std::string debugName() const;

 protected:
  // Subclasses add their own attributes ("\"text\"", "font=...").
  virtual void describeAttributes(std::vector<std::string>& out) const;

 private:
  friend class Window;
  friend class LayoutConstraint;
  LayoutAnchor anchor(LayoutAttribute a) { return LayoutAnchor(weak_from_this(), a); }
  void dumpInto(std::string& out, int depth, const DumpOptions& options) const;
  void notifyWindowChange();
  View* root();

  std::vector<std::shared_ptr<View>> subviews_;
  View* superview_ = nullptr;
  Window* window_ = nullptr;  // set on the window's content view only
  std::vector<ConstraintRef> constraints_;
};

// Quotes a text for a dump: "…" with \n for line breaks.
std::string quotedText(std::string_view text);

}  // namespace quillomark::platform
