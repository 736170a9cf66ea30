#pragma once
// Layout constraints as data: which edge or dimension of which view relates
// to which other, by how much and how strongly. Activating one installs it
// on the nearest common ancestor of its views (the platform's rule); the
// layout of a later step reads them from there.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillomark::platform {

class View;

enum class LayoutAttribute { leading, trailing, left, right, top, bottom, width, height, centerX, centerY };
enum class LayoutRelation { lessThanOrEqual, equal, greaterThanOrEqual };

const char* layoutAttributeName(LayoutAttribute a);

namespace LayoutPriority {
inline constexpr float required = 1000;
inline constexpr float defaultHigh = 750;
inline constexpr float defaultLow = 250;
}  // namespace LayoutPriority

class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
 public:
  std::weak_ptr<View> firstItem;
  LayoutAttribute firstAttribute = LayoutAttribute::width;
  LayoutRelation relation = LayoutRelation::equal;
  std::weak_ptr<View> secondItem;  // none: the constraint is against a constant
  std::optional<LayoutAttribute> secondAttribute;
  double multiplier = 1;
  double constant = 0;
  float priority = LayoutPriority::required;
  std::string identifier;

  bool isActive() const { return !holder_.expired(); }
  // Installs on the common ancestor; throws std::logic_error when the two
  // views share none (as the platform refuses it).
  void setActive(bool active);
  // The view it is installed on, when active.
  std::shared_ptr<View> holder() const { return holder_.lock(); }

  static void activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
  static void deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);

  // "width = 720 @750", "top = NSView.bottom + 20"; views are named by
  // their identifier, else their class.
  std::string describe() const;

 private:
  friend class View;
  std::weak_ptr<View> holder_;
};

using ConstraintRef = std::shared_ptr<LayoutConstraint>;

// Sets the priority and hands the constraint back, for building lists.
inline ConstraintRef withPriority(ConstraintRef c, float priority) {
  c->priority = priority;
  return c;
}

// One edge, centre line or dimension of a view (the platform's anchors).
class LayoutAnchor {
 public:
  LayoutAnchor(std::weak_ptr<View> view, LayoutAttribute attribute) : view_(std::move(view)), attr_(attribute) {}

  ConstraintRef equalTo(const LayoutAnchor& other, double constant = 0) const;
  ConstraintRef greaterThanOrEqualTo(const LayoutAnchor& other, double constant = 0) const;
  ConstraintRef lessThanOrEqualTo(const LayoutAnchor& other, double constant = 0) const;
  // Dimensions only.
  ConstraintRef equalToConstant(double constant) const;
  ConstraintRef greaterThanOrEqualToConstant(double constant) const;
  ConstraintRef lessThanOrEqualToConstant(double constant) const;
  ConstraintRef equalTo(const LayoutAnchor& other, double multiplier, double constant) const;

 private:
  ConstraintRef make(LayoutRelation r, const LayoutAnchor* other, double multiplier, double constant) const;
  std::weak_ptr<View> view_;
  LayoutAttribute attr_;
};

// The four constraints that make `view` cover `container` exactly (its
// leading, trailing, top and bottom edges on the container's), not yet
// active.
std::vector<std::shared_ptr<LayoutConstraint>> edgesPinned(View& view, View& container);

}  // namespace quillomark::platform
