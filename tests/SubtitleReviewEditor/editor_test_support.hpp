#pragma once
// A review editor on the deterministic platform: a review document in a
// fresh App Group container, the editor built over it, a window to put it
// in, keys delivered as the platform delivers them, and a player that
// records what the editor asks of it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SubtitleReviewEditor/SubtitleReviewEditorView.hpp"
#include "editor_test_access.hpp"
#include "editor_views.hpp"
#include "platform/application.hpp"
#include "platform/test_platform.hpp"
#include "platform/window.hpp"
#include "review_test_support.hpp"

namespace quillomark::review_tests {

using extension::SubtitleReviewEditorView;
namespace KeyCode = platform::KeyCode;
namespace Modifier = platform::Modifier;

class RecordingPlayer : public platform::MediaPlayer {
 public:
  double time = 0;
  float playRate = 0;
  bool muted = false;
  std::vector<double> seeks;
  int pauses = 0;

  double currentTime() const override { return time; }
  float rate() const override { return playRate; }
  void setRate(float r) override { playRate = r; }
  void pause() override {
    playRate = 0;
    ++pauses;
  }
  bool isMuted() const override { return muted; }
  void setMuted(bool m) override { muted = m; }
  void seekExact(double seconds, std::function<void(bool)> completion) override {
    seeks.push_back(seconds);
    time = seconds;
    if (completion) completion(true);
  }
};

struct EditorHarness {
  platform::TestPlatform t;
  platform::Application app;
  testkit::TempDir container;
  int applied = 0;
  int cancelled = 0;
  std::unique_ptr<platform::Window> window;
  std::shared_ptr<platform::View> root;
  std::shared_ptr<SubtitleReviewEditorView> editor;

  EditorHarness();
  fs::path reviewPath() const { return container / "subtitle_review.json"; }
  fs::path editedPath() const { return container / "subtitle_review_edited.json"; }
  std::shared_ptr<platform::UserDefaults> defaults() { return t.store.openSuite("group.com.orvelle.Quillomark"); }

  // Writes the review document and builds an editor over it.
  SubtitleReviewEditorView& open(const Json& review);
  // The same review with a readable media file in the container, so that
  // the editor keeps its preview area and transport (without one they
  // fold away).
  Json withPreviewFile(Json review) const;
  // Puts the editor into a window of that size, its table scrolled into
  // a 1000 x 440 area (ten rows in sight), and lays it out.
  void showInWindow(platform::Size size = {1200, 800});
  // Runs the queued blocks (the delayed relayout and notices stay timers).
  void settle() { t.queue.runPending(); }

  bool key(std::uint16_t code, std::uint64_t modifiers = 0);
  bool type(const std::string& text);
  // Moves the mouse over the table at x (table coordinates).
  void pointAtTableX(double x);
  // The text of row `row`'s text field.
  platform::EditableTextField* textField(std::int64_t row);
  platform::TextView* fieldEditor() const;
  std::string text(std::size_t row) const { return editor->model()->rows().at(row).text; }
  std::vector<std::string> texts() const;
  // The segment texts of the edited review document as saved.
  std::vector<std::string> savedEditedTexts() const;
};

}  // namespace quillomark::review_tests
