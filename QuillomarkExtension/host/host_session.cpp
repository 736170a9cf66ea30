#include "host/host_session.hpp"

#include <sstream>

#include "platform/controls.hpp"
#include "platform/geometry.hpp"

namespace quillomark::host {

using namespace platform;

namespace {

std::vector<std::string> _words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The rest of the line after the first `n` words.
std::string _rest(const std::string& line, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n; ++k) {
    while (i < line.size() && line[i] == ' ') ++i;
    while (i < line.size() && line[i] != ' ') ++i;
  }
  while (i < line.size() && line[i] == ' ') ++i;
  return line.substr(i);
}

bool _showsText(View& root, const std::string& text) {
  return !root.findAll([&](const View& v) {
               return !v.hidden && v.displayedText().find(text) != std::string::npos;
             }).empty();
}

}  // namespace

HostSession::HostSession(const Platform& platform, EventLoop& loop, ScriptedAlerts& alerts)
    : platform_(platform), loop_(loop), alerts_(alerts) {
  alerts_.setOnShow([this](const Alert& alert, bool asSheet) {
    std::string line = std::string("[host] alert") + (asSheet ? " (sheet) " : " ") + quotedText(alert.messageText) +
                       " " + quotedText(alert.informativeText) + " buttons:";
    for (const auto& b : alert.buttons) line += " " + quotedText(b);
    platform_.log.print(line);
  });
}

void HostSession::start(const Factory& makePrincipal) {
  controller_ = makePrincipal(platform_);
  const auto& view = controller_->view();
  Size size = controller_->preferredContentSize;
  if (size.width <= 0 || size.height <= 0) size = view->frame.size;
  window_ = std::make_unique<Window>(Rect{{0, 0}, size});
  window_->setContentView(view);
  controller_->viewDidAppear();
  reply("ready");
}

void HostSession::reply(const std::string& text) { platform_.log.print("[host] " + text); }

void HostSession::enqueue(std::string line) {
  loop_.async([this, line = std::move(line)] {
    pending_.push_back(line);
    pump();
  });
}

void HostSession::pump() {
  while (!waiting_ && !pending_.empty()) {
    std::string line = pending_.front();
    pending_.pop_front();
    if (!run(line)) return;
  }
}

std::shared_ptr<View> HostSession::resolve(const std::string& name) {
  if (name.empty()) return controller_->view();
  if (auto v = controller_->outlet(name)) return v;
  const auto& root = controller_->view();
  View* found = root->findByIdentifier(name);
  if (!found) found = root->findByText(name);
  return found ? found->shared_from_this() : nullptr;
}

bool HostSession::run(const std::string& line) {
  const auto words = _words(line);
  if (words.empty()) return true;
  const std::string& cmd = words[0];

  if (cmd == "quit") {
    reply("bye");
    loop_.stop();
    return false;
  }
  if (cmd == "dump") {
    DumpOptions options;
    std::string name;
    for (size_t i = 1; i < words.size(); ++i) {
      if (words[i] == "--frames") options.frames = true;
      else if (words[i] == "--constraints") options.constraints = true;
      else name = words[i];
    }
    auto v = resolve(name);
    if (!v) {
      reply("error no view named " + name);
      return true;
    }
    std::string text = v->dump(options);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    platform_.log.print(text);
    reply("end dump");
    return true;
  }
  if (cmd == "wait-text") {
    double seconds = 0;
    if (words.size() < 3 || !(std::istringstream(words[1]) >> seconds)) {
      reply("error usage: wait-text SECONDS TEXT");
      return true;
    }
    const std::string text = _rest(line, 2);
    if (_showsText(*controller_->view(), text)) {
      reply("found " + text);
      return true;
    }
    waiting_ = true;
    const Date deadline = loop_.now().addingTimeInterval(seconds);
    auto timer = std::make_shared<std::shared_ptr<Timer>>();
    *timer = loop_.scheduleTimer(0.02, true, [this, text, deadline, timer] {
      const bool found = _showsText(*controller_->view(), text);
      if (!found && loop_.now() < deadline) return;
      (*timer)->invalidate();
      timer->reset();
      reply(found ? "found " + text : "timeout waiting for " + text);
      waiting_ = false;
      pump();
    });
    return false;
  }
  if (cmd == "click") {
    auto v = resolve(_rest(line, 1));
    auto* control = dynamic_cast<Control*>(v.get());
    if (!control) {
      reply("error no control named " + _rest(line, 1));
      return true;
    }
    control->performClick();
    reply(control->enabled ? "clicked" : "clicked a disabled control");
    return true;
  }
  if (cmd == "answer") {
    int n = 0;
    if (words.size() != 2 || !(std::istringstream(words[1]) >> n)) {
      reply("error usage: answer N");
      return true;
    }
    alerts_.answerNext(n);
    reply("ok");
    return true;
  }
  if (cmd == "resize") {
    double w = 0, h = 0;
    char x = 0;
    if (words.size() != 2 || !(std::istringstream(words[1]) >> w >> x >> h) || x != 'x' || w <= 0 || h <= 0) {
      reply("error usage: resize WIDTHxHEIGHT");
      return true;
    }
    Rect f = window_->frame();
    window_->setFrame(Rect{f.origin, {w, h}});
    reply("window " + stringFromSize(window_->frame().size));
    return true;
  }
  reply("error unknown command " + cmd);
  return true;
}

}  // namespace quillomark::host
