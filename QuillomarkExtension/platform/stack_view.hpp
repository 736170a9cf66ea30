#pragma once
// A stack of arranged views with its orientation, alignment, distribution,
// spacing and the custom spacing after single views.
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/view.hpp"

namespace quillomark::platform {

enum class StackOrientation { horizontal, vertical };
enum class StackAlignment { leading, trailing, top, bottom, centerX, centerY, firstBaseline, width, height };
enum class StackDistribution { gravityAreas, fill, fillEqually, fillProportionally, equalSpacing, equalCentering };

class StackView : public View {
 public:
  std::string className() const override { return "NSStackView"; }

  static std::shared_ptr<StackView> vertical(double spacing = 8);
  static std::shared_ptr<StackView> horizontal(double spacing = 8);

  StackOrientation orientation = StackOrientation::horizontal;
  StackAlignment alignment = StackAlignment::centerY;
  StackDistribution distribution = StackDistribution::gravityAreas;
  double spacing = 8;
  EdgeInsets edgeInsets;

  // Adds the view as a subview too; it is then placed by constraints only.
  void addArrangedSubview(std::shared_ptr<View> view);
  // The view stays a subview, as on the platform.
  void removeArrangedSubview(const View& view);
  std::vector<View*> arrangedSubviews() const;

  void setCustomSpacing(double spacing, const View& after);
  std::optional<double> customSpacingAfter(const View& view) const;
  // The spacing after an arranged view: its custom spacing, else `spacing`.
  double spacingAfter(const View& view) const;

 protected:
  void describeAttributes(std::vector<std::string>& out) const override;

 private:
  std::vector<std::weak_ptr<View>> arranged_;
  std::vector<std::pair<std::weak_ptr<View>, double>> custom_;
};

}  // namespace quillomark::platform
