/*
 * Activates constraints by installing each on the nearest view that holds both of its views. Also
 * describes constraints as text and builds them from anchors. Anchors make inactive constraints
 * that refer to their views weakly. setActive() finds the holder, appends a shared reference to
 * the holder's constraints_ and keeps a weak reference back. A constraint therefore counts as
 * active only while that holder view exists. Deactivating removes it from the holder's list again.
 */
#include "platform/layout_constraint.hpp"

#include <algorithm>
#include <stdexcept>

#include "platform/geometry.hpp"
#include "platform/view.hpp"

namespace quillomark::platform {

// Values outside the enum fall through to "?".
const char* layoutAttributeName(LayoutAttribute a) {
  switch (a) {
    case LayoutAttribute::leading: return "leading";
    case LayoutAttribute::trailing: return "trailing";
    case LayoutAttribute::left: return "left";
    case LayoutAttribute::right: return "right";
    case LayoutAttribute::top: return "top";
    case LayoutAttribute::bottom: return "bottom";
    case LayoutAttribute::width: return "width";
    case LayoutAttribute::height: return "height";
    case LayoutAttribute::centerX: return "centerX";
    case LayoutAttribute::centerY: return "centerY";
  }
  return "?";
}

namespace {

// The nearest view that holds both (a view counts as its own ancestor).
View* _commonAncestor(View* a, View* b) {
  // A constraint with no second view is installed on its only view.
  if (!b) return a;
  // Walks from `a` itself upward and returns the first view that `b` lies under. Views in separate
  // trees give nullptr.
  for (View* x = a; x; x = x->superview())
    if (b->isDescendantOf(*x)) return x;
  return nullptr;
}

}  // namespace

void LayoutConstraint::setActive(bool active) {
  // Returning early here means activating twice does not append a second copy to the holder's
  // list.
  if (active == isActive()) return;
  if (!active) {
    // Removes every entry equal to this constraint. If the holder is already gone, only the weak
    // reference is cleared. shared_from_this needs the constraint to be owned by a shared_ptr, as
    // make() ensures.
    if (auto h = holder_.lock()) std::erase(h->constraints_, shared_from_this());
    holder_.reset();
    return;
  }
  auto first = firstItem.lock();
  auto second = secondItem.lock();
  // Covers a first view that was never set or no longer exists.
  if (!first) throw std::logic_error("constraint without a view");
  View* holder = _commonAncestor(first.get(), second.get());
  // Reached only when the second view is alive, because a null second view makes the first view
  // the holder.
  if (!holder)
    throw std::logic_error("constraint between " + first->debugName() + " and " + second->debugName() +
                           ", which share no ancestor");
  // Appending before the back reference is set means isActive turns true only once the holder's
  // list has the constraint.
  holder->constraints_.push_back(shared_from_this());
  holder_ = holder->weak_from_this();
}

void LayoutConstraint::activate(const std::vector<ConstraintRef>& constraints) {
  // Each constraint is installed separately. If one throws, the constraints before it stay active.
  for (const auto& c : constraints) c->setActive(true);
}

void LayoutConstraint::deactivate(const std::vector<ConstraintRef>& constraints) {
  for (const auto& c : constraints) c->setActive(false);
}

std::string LayoutConstraint::describe() const {
  auto first = firstItem.lock();
  auto second = secondItem.lock();
  // A missing or destroyed view is written as "?".
  std::string s = (first ? first->debugName() : std::string("?")) + "." + layoutAttributeName(firstAttribute);
  s += relation == LayoutRelation::equal ? " = " : relation == LayoutRelation::lessThanOrEqual ? " <= " : " >= ";
  // When there is a second attribute, the multiplier appears only when not 1, and the constant
  // only when not 0, with its sign as + or -. A pin 20 below another view reads "<name>.top =
  // <other>.bottom + 20".
  if (secondAttribute) {
    s += (second ? second->debugName() : std::string("?")) + "." + layoutAttributeName(*secondAttribute);
    if (multiplier != 1) s += " * " + geometryNumber(multiplier);
    if (constant > 0) s += " + " + geometryNumber(constant);
    if (constant < 0) s += " - " + geometryNumber(-constant);
  } else {
    // A constant constraint shows the bare number, even 0.
    s += geometryNumber(constant);
  }
  // Required priority is left unmarked. A width of 720 at 750 ends in "= 720 @750".
  if (priority != LayoutPriority::required) s += " @" + geometryNumber(priority);
  return s;
}

// The constraint starts inactive. Without `other`, the second item and attribute stay unset, so
// describe() and the layout engine treat it as a relation to the constant.
ConstraintRef LayoutAnchor::make(LayoutRelation r, const LayoutAnchor* other, double multiplier,
                                 double constant) const {
  auto c = std::make_shared<LayoutConstraint>();
  c->firstItem = view_;
  c->firstAttribute = attr_;
  c->relation = r;
  if (other) {
    c->secondItem = other->view_;
    c->secondAttribute = other->attr_;
  }
  c->multiplier = multiplier;
  c->constant = constant;
  return c;
}

ConstraintRef LayoutAnchor::equalTo(const LayoutAnchor& other, double constant) const {
  return make(LayoutRelation::equal, &other, 1, constant);
}
ConstraintRef LayoutAnchor::greaterThanOrEqualTo(const LayoutAnchor& other, double constant) const {
  return make(LayoutRelation::greaterThanOrEqual, &other, 1, constant);
}
ConstraintRef LayoutAnchor::lessThanOrEqualTo(const LayoutAnchor& other, double constant) const {
  return make(LayoutRelation::lessThanOrEqual, &other, 1, constant);
}
ConstraintRef LayoutAnchor::equalToConstant(double constant) const {
  return make(LayoutRelation::equal, nullptr, 1, constant);
}
ConstraintRef LayoutAnchor::greaterThanOrEqualToConstant(double constant) const {
  return make(LayoutRelation::greaterThanOrEqual, nullptr, 1, constant);
}
ConstraintRef LayoutAnchor::lessThanOrEqualToConstant(double constant) const {
  return make(LayoutRelation::lessThanOrEqual, nullptr, 1, constant);
}
// The multiplier scales the other anchor: a height equal to width × 0.5 + 10 is
// equalTo(widthAnchor, 0.5, 10).
ConstraintRef LayoutAnchor::equalTo(const LayoutAnchor& other, double multiplier, double constant) const {
  return make(LayoutRelation::equal, &other, multiplier, constant);
}

// Returns the constraints in this order, all with constant 0 and required priority. The caller
// must activate them.
std::vector<std::shared_ptr<LayoutConstraint>> edgesPinned(View& view, View& container) {
  return {
      view.leadingAnchor().equalTo(container.leadingAnchor()),
      view.trailingAnchor().equalTo(container.trailingAnchor()),
      view.topAnchor().equalTo(container.topAnchor()),
      view.bottomAnchor().equalTo(container.bottomAnchor()),
  };
}

}  // namespace quillomark::platform
