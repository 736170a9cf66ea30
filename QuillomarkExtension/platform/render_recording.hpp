#pragma once
// A graphics context that writes down what is drawn instead of painting
// it: each operation with its shape or text in the drawing view's
// coordinates and the transform to the device (the top view's coordinates,
// top left origin, y downward). Tests check drawings as numbers with it:
//
//   RecordingContext r(measurer);
//   drawTree(*root, r);
//   for (const auto& op : r.operations())
//     if (op.kind == DrawOperation::Kind::text && op.text == "BETA") ... op.deviceBounds() ...
#include <string>
#include <vector>

#include "platform/render_context.hpp"

namespace quillomark::platform {

struct DrawOperation {
  enum class Kind { fill, stroke, text, clip, beginLayer, endLayer };
  Kind kind = Kind::fill;
  Shape shape;                  // fill, stroke, clip
  AttributedString text;        // text
  Size textBox;                 // text: the box, its top left at the origin
  TextLayoutOptions textOptions;
  Color color;                  // fill, stroke
  double lineWidth = 0;         // stroke
  double alpha = 1;             // beginLayer
  AffineTransform ctm;          // to the device
  CompositingOperation operation = CompositingOperation::sourceOver;

  // Where it lands on the device: the transformed shape's or text box's
  // upright bounding box.
  Rect deviceBounds() const;
};

class RecordingContext : public GraphicsContext {
 public:
  explicit RecordingContext(const TextMeasurer& measurer) : GraphicsContext(measurer) {}
  const std::vector<DrawOperation>& operations() const { return operations_; }
  // The texts drawn, in order.
  std::vector<const DrawOperation*> texts(const std::string& text) const;

 protected:
  void fillShape(const Shape& shape, const Color& color) override;
  void strokeShape(const Shape& shape, double lineWidth, const Color& color) override;
  void setText(const AttributedString& text, Size size, const TextLayoutOptions& options) override;
  void clipShape(const Shape& shape) override;
  void beginLayer(double alpha) override;
  void endLayer() override;

 private:
  DrawOperation& record(DrawOperation::Kind kind);
  std::vector<DrawOperation> operations_;
};

}  // namespace quillomark::platform
