#pragma once
// What the stand-in extension host does once its platform is built: it
// creates the principal view controller, puts its view in a window, lets
// it appear, and answers commands read from standard input, one per line,
// on the main queue. The commands and their help are one table
// (host_session.cpp); "help" prints it, so does the host's --help.
//
// Every command ends with one line beginning "[host] ". Commands run one
// after another; a wait holds the ones behind it.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// The numbers of the command lines, read the way the commands always read
// theirs: a number at the start of the word (an optional '+' first), what
// follows left to the caller; none for no number or one that is not finite.
std::optional<double> leadingNumber(std::string_view word);
std::optional<std::int64_t> leadingInteger(std::string_view word);
// "1267x792": the two numbers around the 'x' of a WIDTHxHEIGHT word, and
// whether anything follows them.
struct Dimensions {
  platform::Size size;
  bool trailing = false;
};
std::optional<Dimensions> readDimensions(std::string_view word);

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
  // Every command with its arguments and what it does, one per line.
  static std::string commandHelp();

 private:
  // One command line, split into words.
  struct Command {
    const std::string& line;
    const std::vector<std::string>& words;
  };
  // A command's handler; false when it waits and pump must stop.
  using Handler = bool (HostSession::*)(const Command&);
  struct CommandEntry {
    const char* name;
    const char* arguments;
    const char* help;
    Handler run;
  };
  static const CommandEntry COMMANDS[];

  void pump();
  // Runs one command; false when it waits and pump must stop.
  bool run(const std::string& line);
  void reply(const std::string& text);
  std::shared_ptr<platform::View> resolve(const std::string& name);
  std::shared_ptr<extension::SubtitleReviewEditorView> reviewEditor() const;

  bool help(const Command& c);
  bool quit(const Command& c);
  bool dump(const Command& c);
  bool waitText(const Command& c);
  bool click(const Command& c);
  bool clickAction(const Command& c);
  bool dragIn(const Command& c);
  bool dragOut(const Command& c);
  bool answer(const Command& c);
  bool resize(const Command& c);
  bool png(const Command& c);
  bool pngDragImage(const Command& c);
  bool rows(const Command& c);
  bool selectRow(const Command& c);
  bool editRow(const Command& c);
  bool key(const Command& c);
  bool type(const Command& c);
  bool advance(const Command& c);
  bool saveAs(const Command& c);
  // The open editor and the row `select-row` or `edit-row` names, after
  // the table has the focus and the row is selected; none (with the
  // reason replied) when the command cannot go on.
  std::optional<std::int64_t> focusRow(const Command& c,
                                       const std::shared_ptr<extension::SubtitleReviewEditorView>& editor);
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
