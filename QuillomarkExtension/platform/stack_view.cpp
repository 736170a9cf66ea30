/*
 * Keeps a stack view's arranged views and custom spacings through weak references, so a view freed
 * elsewhere drops out of both lists. arrangedSubviews also skips a view that is no longer a
 * subview of this stack. The factories set the orientation and spacing, and describeAttributes
 * turns all settings into description entries.
 */
#include "platform/stack_view.hpp"

#include <algorithm>

namespace quillomark::platform {

namespace {

// These are the enum names written by describeAttributes. "?" covers a value outside the
// enumeration.
const char* _alignmentName(StackAlignment a) {
  switch (a) {
    case StackAlignment::leading: return "leading";
    case StackAlignment::trailing: return "trailing";
    case StackAlignment::top: return "top";
    case StackAlignment::bottom: return "bottom";
    case StackAlignment::centerX: return "centerX";
    case StackAlignment::centerY: return "centerY";
    case StackAlignment::firstBaseline: return "firstBaseline";
    case StackAlignment::width: return "width";
    case StackAlignment::height: return "height";
  }
  return "?";
}

const char* _distributionName(StackDistribution d) {
  switch (d) {
    case StackDistribution::gravityAreas: return "gravityAreas";
    case StackDistribution::fill: return "fill";
    case StackDistribution::fillEqually: return "fillEqually";
    case StackDistribution::fillProportionally: return "fillProportionally";
    case StackDistribution::equalSpacing: return "equalSpacing";
    case StackDistribution::equalCentering: return "equalCentering";
  }
  return "?";
}

}  // namespace

std::shared_ptr<StackView> StackView::vertical(double spacing) {
  auto s = std::make_shared<StackView>();
  s->orientation = StackOrientation::vertical;
  s->alignment = StackAlignment::centerX;
  s->spacing = spacing;
  return s;
}

// The member defaults stay as they are: horizontal orientation and centerY alignment.
std::shared_ptr<StackView> StackView::horizontal(double spacing) {
  auto s = std::make_shared<StackView>();
  s->spacing = spacing;
  return s;
}

void StackView::addArrangedSubview(std::shared_ptr<View> view) {
  if (!view) return;
  // The stack places its arranged views by constraints of its own.
  view->translatesAutoresizingMaskIntoConstraints = false;
  // The view is added only when it is not already a subview here, so re-adding it does not make a
  // second subview.
  if (view->superview() != this) addSubview(view);
  // Removing first means an arranged view that is added again moves to the end instead of
  // appearing twice.
  removeArrangedSubview(*view);
  arranged_.push_back(view);
}

void StackView::removeArrangedSubview(const View& view) {
  // Each call also purges entries whose view has been freed.
  std::erase_if(arranged_, [&](const auto& w) {
    auto v = w.lock();
    return !v || v.get() == &view;
  });
}

std::vector<View*> StackView::arrangedSubviews() const {
  std::vector<View*> out;
  for (const auto& w : arranged_)
    if (auto v = w.lock(); v && v->superview() == this) out.push_back(v.get());
  return out;
}

void StackView::setCustomSpacing(double s, const View& after) {
  for (auto& [w, value] : custom_)
    if (w.lock().get() == &after) {
      value = s;
      return;
    }
  // weak_from_this on a const view gives a pointer to const, which is why the const_cast is there.
  // If the view is not owned by a shared_ptr, the weak pointer is empty and never matches.
  custom_.emplace_back(const_cast<View&>(after).weak_from_this(), s);
}

// A freed view's entry locks to null and so never matches a live view.
std::optional<double> StackView::customSpacingAfter(const View& view) const {
  for (const auto& [w, value] : custom_)
    if (w.lock().get() == &view) return value;
  return std::nullopt;
}

double StackView::spacingAfter(const View& view) const { return customSpacingAfter(view).value_or(spacing); }

// Orientation, alignment and spacing are always listed; distribution and insets only when they
// differ from their defaults. Custom spacings are keyed by position among arrangedSubviews. For
// example, a spacing set after the third arranged view appears as 2:<spacing>.
void StackView::describeAttributes(std::vector<std::string>& out) const {
  out.push_back(orientation == StackOrientation::vertical ? "vertical" : "horizontal");
  out.push_back(std::string("align=") + _alignmentName(alignment));
  if (distribution != StackDistribution::gravityAreas)
    out.push_back(std::string("distribution=") + _distributionName(distribution));
  out.push_back("spacing=" + geometryNumber(spacing));
  if (edgeInsets != EdgeInsets{})
    out.push_back("insets=" + geometryNumber(edgeInsets.top) + "," + geometryNumber(edgeInsets.left) + "," +
                  geometryNumber(edgeInsets.bottom) + "," + geometryNumber(edgeInsets.right));
  std::string custom;
  const auto arranged = arrangedSubviews();
  for (size_t i = 0; i < arranged.size(); ++i)
    if (auto c = customSpacingAfter(*arranged[i])) {
      if (!custom.empty()) custom += ",";
      custom += std::to_string(i) + ":" + geometryNumber(*c);
    }
  if (!custom.empty()) out.push_back("after={" + custom + "}");
  View::describeAttributes(out);
}

}  // namespace quillomark::platform
