/*
 * Records each call the base context hands over as one DrawOperation, stamped with the transform
 * and compositing operation current at that moment, and answers queries over that list.
 */
#include "platform/render_recording.hpp"

namespace quillomark::platform {

Rect DrawOperation::deviceBounds() const {
  // The text box starts at the origin, because drawText has already moved the transform to the
  // box's top left.
  if (kind == Kind::text) return ctm.boundingBox(Rect{{0, 0}, textBox});
  return ctm.boundingBox(shape.bounds());
}

std::vector<const DrawOperation*> RecordingContext::texts(const std::string& text) const {
  std::vector<const DrawOperation*> out;
  for (const auto& op : operations_)
    if (op.kind == DrawOperation::Kind::text && op.text.string() == text) out.push_back(&op);
  return out;
}

DrawOperation& RecordingContext::record(DrawOperation::Kind kind) {
  DrawOperation& op = operations_.emplace_back();
  op.kind = kind;
  op.ctm = ctm();
  op.operation = compositingOperation();
  return op;
}

void RecordingContext::fillShape(const Shape& shape, const Color& color) {
  DrawOperation& op = record(DrawOperation::Kind::fill);
  op.shape = shape;
  op.color = color;
}

void RecordingContext::strokeShape(const Shape& shape, double lineWidth, const Color& color) {
  DrawOperation& op = record(DrawOperation::Kind::stroke);
  op.shape = shape;
  op.lineWidth = lineWidth;
  op.color = color;
}

void RecordingContext::setText(const AttributedString& text, Size size, const TextLayoutOptions& options) {
  DrawOperation& op = record(DrawOperation::Kind::text);
  op.text = text;
  op.textBox = size;
  op.textOptions = options;
}

void RecordingContext::clipShape(const Shape& shape) { record(DrawOperation::Kind::clip).shape = shape; }

void RecordingContext::beginLayer(double alpha) { record(DrawOperation::Kind::beginLayer).alpha = alpha; }

void RecordingContext::endLayer() { record(DrawOperation::Kind::endLayer); }

}  // namespace quillomark::platform
