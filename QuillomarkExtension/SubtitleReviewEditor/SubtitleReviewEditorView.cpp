// The editor's creation and end, its window, its layout, the preview
// size, the notices and the size badge.
#include "SubtitleReviewEditor/SubtitleReviewEditorView.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "Env.hpp"
#include "SharedSettings.hpp"
#include "SubtitleReviewEditor/ReviewEditorKeys.hpp"
#include "platform/format.hpp"
#include "platform/layout_engine.hpp"
#include "platform/layout_pass.hpp"

namespace quillomark::extension {

using namespace platform;
using Editor = SubtitleReviewEditorView;

namespace {

// The relayout after the editor entered a window.
constexpr double ENTER_RELAYOUT_SECONDS = 0.4;
// Set as the window's content minimum size each time the editor enters a window.
constexpr Size MINIMUM_CONTENT_SIZE{900, 700};

// Rounds to whole points, so 900.4 by 700.6 prints "900x701". An absent size prints "-", which
// keeps the badge's fields in place.
std::string _sizeText(std::optional<Size> s) {
  if (!s) return "-";
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.0fx%.0f", s->width, s->height);
  return buf;
}

std::string _heightText(std::optional<double> h) {
  if (!h) return "-";
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.0f", *h);
  return buf;
}

}  // namespace

Editor::SubtitleReviewEditorView(const ReviewEditorServices& s, std::unique_ptr<SubtitleReviewModel> m,
                                 std::function<void()> apply, std::function<void()> cancel)
    : services_(s), model_(std::move(m)), onApply_(std::move(apply)), onCancel_(std::move(cancel)) {}

std::shared_ptr<Editor> Editor::create(const ReviewEditorServices& services, std::unique_ptr<SubtitleReviewModel> model,
                                       std::function<void()> onApply, std::function<void()> onCancel) {
  // A null model is rejected before anything is built.
  if (!model) throw std::invalid_argument("the review editor needs a loaded review");
  // Made with new because the constructor is protected. create is the only path that also builds
  // the interface and sets up the player.
  std::shared_ptr<Editor> editor(new Editor(services, std::move(model), std::move(onApply), std::move(onCancel)));
  editor->frame = Rect{};
  editor->translatesAutoresizingMaskIntoConstraints = false;
  editor->wantsLayer = true;
  editor->layer.backgroundColor = Color::white(0.09);
  editor->buildInterface();
  editor->transport_.setUpPlayer();
  // The restored notice is shown only once the interface, which holds the notice line, exists.
  if (editor->model_->restoredFromEdited())
    editor->showNotice(editor->localized("ext.subtitleReview.restored", "이전 편집을 복원했습니다", "Restored notice"));
  return editor;
}

Editor::~SubtitleReviewEditorView() {}

std::string Editor::localized(std::string_view key, std::string_view defaultText, std::string_view comment) const {
  return services_.platform.localized(key, defaultText, comment);
}

// The static cast holds because every editor comes from create as a shared_ptr to the editor type.
std::weak_ptr<Editor> Editor::weakSelf() { return std::static_pointer_cast<Editor>(shared_from_this()); }

// Handlers capture only a weak pointer, so controls never keep the editor alive. An action
// arriving after the editor is gone does nothing.
std::function<void(View&)> Editor::action(void (Editor::*method)()) {
  return [weak = weakSelf(), method](View&) {
    if (auto self = weak.lock()) ((*self).*method)();
  };
}

std::function<void(View&)> Editor::action(void (Editor::*method)(View&)) {
  return [weak = weakSelf(), method](View& sender) {
    if (auto self = weak.lock()) ((*self).*method)(sender);
  };
}

void Editor::saveEdited() const {
  // Nothing is saved when the store gives no edited-review URL.
  if (auto edited = subtitleReviewEditedURL(services_.platform.store)) model_->saveReview(*edited);
}

// ---- Window, layout, notices ----

void Editor::viewDidMoveToWindow() {
  View::viewDidMoveToWindow();
  Window* w = window();
  // Leaving a window passes a null window, and nothing below applies then.
  if (!w) return;
  w->contentMinSize = MINIMUM_CONTENT_SIZE;
  // One observation, of the window the editor is in now.
  auto weak = weakSelf();
  windowResizeObservation_ = w->observeResize([weak] {
    if (auto self = weak.lock()) self->hostWindowResized();
  });
  // A delayed full relayout and redraw, skipped if the editor was destroyed during the 0.4
  // seconds.
  services_.platform.mainQueue.asyncAfter(ENTER_RELAYOUT_SECONDS, [weak] {
    auto self = weak.lock();
    if (!self) return;
    layoutSubtreeIfNeeded(*self);
    self->markSubtreeNeedsDisplay(*self);
    displayIfNeeded(*self);
  });
  showOnboardingIfNeeded();
  // The resize handler is also told once on entry, not only on later resizes.
  if (onWindowResize_) onWindowResize_(*w);
  refreshSizeBadge();
}

void Editor::hostWindowResized() {
  // The running count appears in the badge's e: field.
  ++resizeEventCount_;
  if (Window* w = window(); w && onWindowResize_) onWindowResize_(*w);
  refreshSizeBadge();
  layoutSubtreeIfNeeded(*this);
  markSubtreeNeedsDisplay(*this);
  displayIfNeeded(*this);
}

void Editor::layout() { transport_.layoutVideo(); }

// Recurses through every subview so the whole subtree redraws, not only the editor itself.
void Editor::markSubtreeNeedsDisplay(View& view) {
  view.needsDisplay = true;
  for (const auto& s : view.subviews()) markSubtreeNeedsDisplay(*s);
}

void Editor::refreshSizeBadge() {
  // While the badge is hidden, nothing is measured or formatted.
  if (sizeBadge_->hidden) return;
  std::string version = "?";
  if (auto v = services_.platform.bundle.objectForInfoDictionaryKey("CFBundleVersion"))
    if (auto s = v->asString()) version = *s;
  Window* w = window();
  // Each of these stays empty, and so prints "-", when there is no window.
  std::optional<Size> windowSize, superSize, minSize, maxSize;
  if (w) {
    windowSize = w->frame().size;
    minSize = w->contentMinSize;
    maxSize = w->contentMaxSize;
  }
  // The heights the layout would give the editor and its superview if
  // nothing outside them asked for more; measured with the platform's fonts.
  std::optional<double> fit, superFit;
  // Without a text measurer, both fit fields print "-".
  if (const TextMeasurer* fonts = services_.platform.textMeasurer) {
    fit = fittingSize(*this, *fonts).height;
    if (View* s = superview()) superFit = fittingSize(*s, *fonts).height;
  }
  if (superview()) superSize = superview()->bounds().size;
  // Fields in order: bundle version, window, superview and editor sizes, resize count, content min
  // and max, then the two fitting heights.
  sizeBadge_->stringValue = "b" + version + " w:" + _sizeText(windowSize) + " s:" + _sizeText(superSize) +
                            " v:" + _sizeText(bounds().size) + " e:" + std::to_string(resizeEventCount_) +
                            "  min:" + _sizeText(minSize) + " max:" + _sizeText(maxSize) + " fit:" + _heightText(fit) +
                            " rf:" + _heightText(superFit);
}

}  // namespace quillomark::extension
