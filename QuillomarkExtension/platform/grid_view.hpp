#pragma once
// A grid of views in rows and columns with row and column spacing.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/view.hpp"

namespace quillomark::platform {

class GridView : public View {
 public:
  std::string className() const override { return "NSGridView"; }

  // gridViewWithViews: one inner list per row; every view becomes a subview,
  // row by row.
  static std::shared_ptr<GridView> withRows(const std::vector<std::vector<std::shared_ptr<View>>>& rows);

  double rowSpacing = 6;
  double columnSpacing = 6;

  std::int64_t numberOfRows() const { return static_cast<std::int64_t>(rows_.size()); }
  std::int64_t numberOfColumns() const;
  // The view in a cell, or nullptr.
  View* cellAt(std::int64_t column, std::int64_t row) const;

 protected:
  void describeAttributes(std::vector<std::string>& out) const override;

 private:
  std::vector<std::vector<std::weak_ptr<View>>> rows_;
};

}  // namespace quillomark::platform
