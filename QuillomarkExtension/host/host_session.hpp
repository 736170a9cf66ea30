#pragma once
// What the stand-in extension host does once its platform is built: it
// creates the principal view controller, puts its view in a window, lets
// it appear, and answers commands read from standard input, one per line,
// on the main queue:
//
//   dump [OUTLET] [--frames] [--constraints]   the view tree (of an outlet
//                                              such as headerView), then
//                                              "[host] end dump"
//   dump [OUTLET] --texts                       only what the visible views
//                                              show, one line each
//   wait-text SECONDS TEXT                      until a view shows TEXT
//   click NAME                                  performClick on an outlet,
//                                              an identifier or a title
//   click-action ACTION [N]                     performClick on the Nth (from
//                                              1) visible control that sends
//                                              ACTION ("restartClicked:")
//   drag-in FILE [TYPE]                         drags FILE's bytes as TYPE
//                                              (default: the editor's
//                                              timeline type) onto the drop
//                                              bar and lets go
//   drag-out accept|refuse                      presses the drop bar and ends
//                                              the drag: the editor takes the
//                                              result, or refuses it
//   answer N                                    the next alert takes button N
//   resize WIDTHxHEIGHT                         resizes the window
//   png PATH [WIDTHxHEIGHT]                     lays the panel out at the
//                                              size (default: the window's
//                                              content size) and writes it
//                                              as a PNG picture
//   png-drag-image PATH                         writes the drop bar's drag
//                                              image as a PNG picture
//
// While the subtitle review editor covers the panel (the outlet name
// "reviewEditor" reaches it for dump and click):
//
//   rows                                        the editor's rows, one line
//                                              each ("N START END TEXT"),
//                                              then "[host] rows COUNT"
//   select-row N                                selects row N (from 0) and
//                                              gives the table the focus
//   edit-row N TEXT                             opens row N for editing,
//                                              replaces its text by TEXT and
//                                              commits it with Return
//   key SPEC                                    a key-down to the window, as
//                                              the keyboard sends it: SPEC is
//                                              [shift+][ctrl+][opt+][cmd+]KEY,
//                                              KEY a letter of the editor's
//                                              key map, space, return, tab,
//                                              escape, delete, forward-delete,
//                                              left, right, up, down, home,
//                                              end, page-up, page-down, slash
//   type TEXT                                   a key-down that types TEXT
//   advance SECONDS                             moves the preview player's
//                                              clock (a manual one: playback
//                                              moves only here) and prints
//                                              the playhead
//   save-as PATH|cancel                         the next save panel ends with
//                                              OK at PATH (a folder: the
//                                              suggested name in it), or is
//                                              cancelled
//
//   quit
//
// Every command ends with one line beginning "[host] ". Commands run one
// after another; a wait holds the ones behind it.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/alerts.hpp"
#include "platform/event_loop.hpp"
#include "platform/manual_main_queue.hpp"
#include "platform/platform.hpp"
#include "platform/view_controller.hpp"
#include "platform/window.hpp"
#include "render/text_system.hpp"

namespace quillomark::extension {
class SubtitleReviewEditorView;
}

namespace quillomark::host {

// The fonts of the pictures, loaded when a text is first measured or drawn
// (most runs of the host do neither). Main thread only.
class LazyTextSystem : public platform::TextMeasurer {
 public:
  platform::Size measure(const platform::AttributedString& text,
                         const platform::TextLayoutOptions& options = {}) const override {
    return get().measure(text, options);
  }
  const render::TextSystem& get() const;

 private:
  mutable std::unique_ptr<render::TextSystem> text_;
};

class HostSession {
 public:
  using Factory = std::function<std::shared_ptr<platform::ViewController>(const platform::Platform&)>;

  // `mediaClock` is the clock of the preview players: the host runs its
  // queued blocks after every command and moves it on `advance`. `text`
  // draws the pictures (the platform's measurer, as a rule).
  HostSession(const platform::Platform& platform, platform::EventLoop& loop, platform::ScriptedAlerts& alerts,
              platform::ScriptedSavePanels& savePanels, platform::ManualMainQueue& mediaClock,
              const LazyTextSystem& text);

  // Creates the controller, shows it and prints "[host] ready".
  void start(const Factory& makePrincipal);
  // Queues one command line (on the main queue).
  void enqueue(std::string line);

 private:
  void pump();
  // Runs one command; false when it waits and pump must stop.
  bool run(const std::string& line);
  void reply(const std::string& text);
  std::shared_ptr<platform::View> resolve(const std::string& name);
  void dragIn(const std::vector<std::string>& words);
  void dragOut(const std::vector<std::string>& words);
  void png(const std::vector<std::string>& words);
  void pngDragImage(const std::vector<std::string>& words);
  // The review editor's commands; false when the line is not one of them.
  bool runEditorCommand(const std::string& line, const std::vector<std::string>& words);
  std::shared_ptr<extension::SubtitleReviewEditorView> reviewEditor() const;
  const render::TextSystem& text() const { return text_.get(); }

  platform::Platform platform_;
  platform::EventLoop& loop_;
  platform::ScriptedAlerts& alerts_;
  platform::ScriptedSavePanels& savePanels_;
  platform::ManualMainQueue& mediaClock_;
  const LazyTextSystem& text_;
  std::shared_ptr<platform::ViewController> controller_;
  std::unique_ptr<platform::Window> window_;
  std::deque<std::string> pending_;
  bool waiting_ = false;
};

}  // namespace quillomark::host
