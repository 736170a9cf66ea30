/*
 * Implements the headless view tree. Each view owns its subviews through shared pointers and
 * points back to its superview with a raw pointer. Hierarchy edits walk up to the root to find the
 * window, which is set only on a window's content view, and then tell the moved subtree whether it
 * now has one. Hit tests, searches and dumps all walk down from the view they are called on. In a
 * dump, each level calls describeLine, and describeLine uses the virtual describeAttributes so
 * that subclasses can add their own fields.
 */
#include "platform/view.hpp"

#include <algorithm>
#include <unordered_set>

#include "platform/window.hpp"

namespace quillomark::platform {

View::~View() {
  // Subviews that someone else still holds no longer have this superview.
  for (const auto& s : subviews_) s->superview_ = nullptr;
}

// Escapes only line breaks and double quotes; for example, a, a line break and b come out as the
// six characters "a\nb", quotes included.
std::string quotedText(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '"') out += "\\\"";
    else out.push_back(c);
  }
  out += "\"";
  return out;
}

// A null view or the view itself is ignored. A view that already has a parent is removed first,
// which also drops the outside constraints on it. Re-adding an existing subview therefore moves it
// to the end of the list, which makes it front-most for hit tests.
void View::addSubview(std::shared_ptr<View> view) {
  if (!view || view.get() == this) return;
  if (view->superview_) view->removeFromSuperview();
  view->superview_ = this;
  subviews_.push_back(view);
  if (window()) view->notifyWindowChange();
}

void View::removeFromSuperview() {
  View* parent = superview_;
  if (!parent) return;
  // Taken before the link is cut, because afterwards window() would find no window through the
  // parent.
  const bool had_window = window() != nullptr;
  // Constraints held outside this subtree that name a view inside it go
  // with it.
  std::unordered_set<const View*> inside;
  // The set holds this view and every descendant, so a constraint counts as inside if either item
  // points into the subtree.
  for (View* v : findAll([](const View&) { return true; })) inside.insert(v);
  View* top = parent->root();
  for (View* holder : top->findAll([&](const View& v) { return !inside.count(&v); })) {
    auto& list = holder->constraints_;
    std::vector<ConstraintRef> dropped;
    for (const auto& c : list) {
      auto a = c->firstItem.lock();
      auto b = c->secondItem.lock();
      if ((a && inside.count(a.get())) || (b && inside.count(b.get()))) dropped.push_back(c);
    }
    // Deactivation waits until the scan of this holder's list has finished, so the scan never runs
    // over a list that setActive may be changing.
    for (const auto& c : dropped) c->setActive(false);
  }
  auto keep = shared_from_this();  // alive until we are done here
  superview_ = nullptr;
  std::erase(parent->subviews_, keep);
  // Runs after the parent link is cleared, so viewDidMoveToWindow across the subtree sees no
  // window.
  if (had_window) notifyWindowChange();
}

// Always removes the last subview; each removal erases it from subviews_, so the loop ends.
void View::removeAllSubviews() {
  while (!subviews_.empty()) subviews_.back()->removeFromSuperview();
}

bool View::isDescendantOf(const View& other) const {
  for (const View* v = this; v; v = v->superview_)
    if (v == &other) return true;
  return false;
}

View* View::root() {
  View* v = this;
  while (v->superview_) v = v->superview_;
  return v;
}

// Only the root's window_ counts, so a subtree that is detached or not under a content view
// reports none.
Window* View::window() const {
  const View* v = this;
  while (v->superview_) v = v->superview_;
  return v->window_;
}

void View::notifyWindowChange() {
  viewDidMoveToWindow();
  // Iterates over a copy, so a viewDidMoveToWindow that adds or removes subviews cannot invalidate
  // the loop.
  auto children = subviews_;
  for (const auto& s : children) s->notifyWindowChange();
}

Point View::convertFromSuperview(Point p) const {
  Point local{p.x - frame.origin.x, p.y - frame.origin.y};
  const bool parent_flipped = superview_ ? superview_->isFlipped() : false;
  // Take a frame at (10,20) with height 100 and the point (15,30): this gives local (5,10). If
  // this view's flipping differs from its parent's, y becomes 90. A view with no superview
  // compares against not flipped.
  if (parent_flipped != isFlipped()) local.y = frame.size.height - local.y;
  return local;
}

View* View::hitTest(Point pointInSuperview) {
  if (hidden) return nullptr;
  if (!frame.contains(pointInSuperview)) return nullptr;
  const Point local = convertFromSuperview(pointInSuperview);
  // Tests the last subview first, because later subviews lie in front. Each subview receives the
  // point in this view's coordinates.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it)
    if (View* hit = (*it)->hitTest(local)) return hit;
  return this;
}

std::vector<ConstraintRef> View::constraintsAffecting(LayoutAttribute attribute) const {
  std::vector<ConstraintRef> out;
  // Starts from the root, because a constraint on this view may be installed on any ancestor or
  // any unrelated view. Matching is by identity and attribute only.
  const View* top = this;
  while (top->superview_) top = top->superview_;
  std::vector<const View*> stack{top};
  while (!stack.empty()) {
    const View* v = stack.back();
    stack.pop_back();
    for (const auto& c : v->constraints_) {
      auto a = c->firstItem.lock();
      auto b = c->secondItem.lock();
      if ((a.get() == this && c->firstAttribute == attribute) ||
          (b.get() == this && c->secondAttribute == attribute))
        out.push_back(c);
    }
    for (const auto& s : v->subviews_) stack.push_back(s.get());
  }
  return out;
}

View* View::viewWithTag(std::int64_t t) {
  // The default tag is 0, so asking for tag 0 returns the first untagged view, usually this one.
  if (tag == t) return this;
  for (const auto& s : subviews_)
    if (View* v = s->viewWithTag(t)) return v;
  return nullptr;
}

View* View::findByIdentifier(std::string_view id) {
  if (identifier == id) return this;
  for (const auto& s : subviews_)
    if (View* v = s->findByIdentifier(id)) return v;
  return nullptr;
}

std::vector<View*> View::findAll(const std::function<bool(const View&)>& predicate) {
  std::vector<View*> out;
  std::function<void(View*)> walk = [&](View* v) {
    if (predicate(*v)) out.push_back(v);
    for (const auto& s : v->subviews_) walk(s.get());
  };
  walk(this);
  return out;
}

View* View::findByText(std::string_view text) {
  // Collects every match in pre-order and returns the first.
  auto found = findAll([&](const View& v) { return v.displayedText() == text; });
  return found.empty() ? nullptr : found.front();
}

std::string View::debugName() const { return identifier.empty() ? className() : "#" + identifier; }

void View::describeAttributes(std::vector<std::string>& out) const {
  // Layer fields are printed only for a layer-backed view or a layer that differs from the
  // default. masksToBounds is never printed.
  if (wantsLayer || layer != Layer{}) {
    if (layer.backgroundColor) out.push_back("bg=" + layer.backgroundColor->describe());
    if (layer.borderWidth != 0 || layer.borderColor) {
      std::string b = "border=" + geometryNumber(layer.borderWidth);
      if (layer.borderColor) b += " " + layer.borderColor->describe();
      out.push_back(b);
    }
    if (layer.cornerRadius != 0) out.push_back("radius=" + geometryNumber(layer.cornerRadius));
  }
  if (!toolTip.empty()) out.push_back("tooltip=" + quotedText(toolTip));
}

std::string View::describeLine(const DumpOptions& options) const {
  std::string line = className();
  if (!identifier.empty()) line += " #" + identifier;
  if (tag != 0) line += " tag=" + std::to_string(tag);
  std::vector<std::string> attrs;
  describeAttributes(attrs);
  if (hidden) attrs.push_back("[hidden]");
  if (options.frames) attrs.push_back("frame=" + stringFromRect(frame));
  for (const auto& a : attrs) line += " " + a;
  return line;
}

void View::dumpInto(std::string& out, int depth, const DumpOptions& options) const {
  // With hiddenViews off, a hidden view is skipped together with its whole subtree.
  if (hidden && !options.hiddenViews) return;
  out.append(static_cast<size_t>(depth) * 2, ' ');
  out += describeLine(options);
  out += "\n";
  if (options.constraints)
    for (const auto& c : constraints_) {
      // Constraint lines sit one level deeper than their view and are marked with "| ".
      out.append(static_cast<size_t>(depth) * 2 + 2, ' ');
      out += "| " + c->describe() + "\n";
    }
  for (const auto& s : subviews_) s->dumpInto(out, depth + 1, options);
}

std::string View::dump(const DumpOptions& options) const {
  std::string out;
  dumpInto(out, 0, options);
  return out;
}

}  // namespace quillomark::platform
