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
#include "platform/platform.hpp"
#include "platform/view_controller.hpp"
#include "platform/window.hpp"
#include "render/text_system.hpp"

namespace quillomark::host {

class HostSession {
 public:
  using Factory = std::function<std::shared_ptr<platform::ViewController>(const platform::Platform&)>;

  HostSession(const platform::Platform& platform, platform::EventLoop& loop, platform::ScriptedAlerts& alerts);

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
  const render::TextSystem& text();

  platform::Platform platform_;
  platform::EventLoop& loop_;
  platform::ScriptedAlerts& alerts_;
  std::shared_ptr<platform::ViewController> controller_;
  std::unique_ptr<platform::Window> window_;
  std::deque<std::string> pending_;
  bool waiting_ = false;
  std::unique_ptr<render::TextSystem> text_;  // made for the first picture
};

}  // namespace quillomark::host
