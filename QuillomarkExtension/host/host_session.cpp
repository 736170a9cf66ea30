#include "host/host_session.hpp"

#include <cmath>
#include <optional>
#include <sstream>

#include "DropIntakeBar.hpp"
#include "QuillomarkExtensionViewController.hpp"
#include "SubtitleReviewEditor/SubtitleReviewEditorView.hpp"
#include "core/paths.hpp"
#include "platform/responder.hpp"
#include "platform/text_editing.hpp"
#include "platform/controls.hpp"
#include "platform/dragging.hpp"
#include "platform/geometry.hpp"
#include "platform/layout_engine.hpp"
#include "render/bitmap.hpp"

namespace quillomark::host {

using namespace platform;

namespace {

// "opt+delete", "shift+cmd+g": a key of the editor's map with modifiers.
std::optional<KeyEvent> _keySpec(const std::string& spec) {
  static const std::pair<const char*, std::uint16_t> KEYS[] = {
      {"a", KeyCode::a},           {"s", KeyCode::s},
      {"f", KeyCode::f},           {"g", KeyCode::g},
      {"z", KeyCode::z},           {"b", KeyCode::b},
      {"p", KeyCode::p},           {"l", KeyCode::l},
      {"j", KeyCode::j},           {"k", KeyCode::k},
      {"m", KeyCode::m},           {"slash", KeyCode::slash},
      {"space", KeyCode::space},   {"return", KeyCode::returnKey},
      {"tab", KeyCode::tab},       {"escape", KeyCode::escape},
      {"delete", KeyCode::deleteKey}, {"forward-delete", KeyCode::forwardDelete},
      {"left", KeyCode::leftArrow}, {"right", KeyCode::rightArrow},
      {"up", KeyCode::upArrow},    {"down", KeyCode::downArrow},
      {"home", KeyCode::home},     {"end", KeyCode::end},
      {"page-up", KeyCode::pageUp}, {"page-down", KeyCode::pageDown},
  };
  static const std::pair<const char*, std::uint64_t> MODIFIERS[] = {
      {"shift", Modifier::shift}, {"ctrl", Modifier::control}, {"opt", Modifier::option}, {"cmd", Modifier::command}};
  std::uint64_t modifiers = 0;
  std::string rest = spec;
  for (std::size_t plus; (plus = rest.find('+')) != std::string::npos && plus + 1 < rest.size();) {
    const std::string name = rest.substr(0, plus);
    bool known = false;
    for (const auto& [n, flag] : MODIFIERS)
      if (name == n) {
        modifiers |= flag;
        known = true;
      }
    if (!known) return std::nullopt;
    rest.erase(0, plus + 1);
  }
  for (const auto& [n, code] : KEYS)
    if (rest == n) return KeyEvent::key(code, modifiers);
  return std::nullopt;
}

// A row of the editor's table as the rows command prints it.
std::string _rowLine(std::size_t index, const extension::SubtitleReviewModel::Row& row) {
  return std::to_string(index) + " " + geometryNumber(row.start) + " " + geometryNumber(row.end) + " " +
         quotedText(row.text);
}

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

// Shown: neither the view nor any view above it is hidden.
bool _visible(const View& view) {
  for (const View* v = &view; v; v = v->superview())
    if (v->hidden) return false;
  return true;
}

// What the visible views below `root` show, one line each: the class, the
// text (or a bar's value), and for controls their action and whether they
// are disabled.
std::string _textDump(View& root) {
  auto bar = [](const View& v) {
    auto* p = dynamic_cast<const ProgressIndicator*>(&v);
    return p && p->style == ProgressIndicatorStyle::bar && !p->indeterminate ? p : nullptr;
  };
  std::string out;
  for (View* v : root.findAll([&](const View& v) { return (!v.displayedText().empty() || bar(v)) && _visible(v); })) {
    if (auto* p = bar(*v)) {
      out += v->className() + " " + geometryNumber(p->doubleValue) + " of " + geometryNumber(p->maxValue) + "\n";
      continue;
    }
    out += v->className() + " " + quotedText(v->displayedText());
    if (auto* c = dynamic_cast<Control*>(v)) {
      if (!c->action().name.empty()) out += " -> " + c->action().name;
      if (!c->enabled) out += " [disabled]";
    }
    out += "\n";
  }
  return out;
}

// "1267x792": a size of whole points, each between 1 and 16384.
std::optional<Size> _size(const std::string& word) {
  double w = 0, h = 0;
  char x = 0;
  std::istringstream in(word);
  if (!(in >> w >> x >> h) || x != 'x' || !in.eof() || !(w >= 1 && w <= 16384) || !(h >= 1 && h <= 16384))
    return std::nullopt;
  return Size{std::round(w), std::round(h)};
}

bool _showsText(View& root, const std::string& text) {
  return !root.findAll([&](const View& v) {
               return !v.hidden && v.displayedText().find(text) != std::string::npos;
             }).empty();
}

}  // namespace

HostSession::HostSession(const Platform& platform, EventLoop& loop, ScriptedAlerts& alerts,
                         ScriptedSavePanels& savePanels, ManualMainQueue& mediaClock, const LazyTextSystem& text)
    : platform_(platform),
      loop_(loop),
      alerts_(alerts),
      savePanels_(savePanels),
      mediaClock_(mediaClock),
      text_(text) {
  platform_.application.onBeep = [this] { reply("beep"); };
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
  mediaClock_.runPending();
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
    bool goOn = true;
    // A command that fails answers with its reason; the ones behind it run.
    try {
      goOn = run(line);
    } catch (const std::exception& e) {
      reply(std::string("error ") + e.what());
    }
    // Seeks and loads of the preview land between commands.
    mediaClock_.runPending();
    if (!goOn) return;
  }
}

std::shared_ptr<View> HostSession::resolve(const std::string& name) {
  if (name.empty()) return controller_->view();
  if (name == "reviewEditor") return reviewEditor();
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
    bool texts = false;
    for (size_t i = 1; i < words.size(); ++i) {
      if (words[i] == "--frames") options.frames = true;
      else if (words[i] == "--constraints") options.constraints = true;
      else if (words[i] == "--texts") texts = true;
      else name = words[i];
    }
    auto v = resolve(name);
    if (!v) {
      reply("error no view named " + name);
      return true;
    }
    std::string text = texts ? _textDump(*v) : v->dump(options);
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
    const bool enabled = control->enabled;  // the click may disable it
    control->performClick();
    reply(enabled ? "clicked" : "clicked a disabled control");
    return true;
  }
  if (cmd == "click-action") {
    size_t n = 1;
    if (words.size() < 2 || words.size() > 3 || (words.size() == 3 && !(std::istringstream(words[2]) >> n)) || n < 1) {
      reply("error usage: click-action ACTION [N]");
      return true;
    }
    auto found = controller_->view()->findAll([&](const View& v) {
      auto* c = dynamic_cast<const Control*>(&v);
      return c && c->action().name == words[1] && _visible(v);
    });
    if (found.size() < n) {
      reply("error no visible control sends " + words[1]);
      return true;
    }
    auto* control = static_cast<Control*>(found[n - 1]);
    auto keep = control->shared_from_this();  // the action may rebuild the card it sits on
    const bool enabled = control->enabled;  // the click may disable it
    control->performClick();
    reply(enabled ? "clicked" : "clicked a disabled control");
    return true;
  }
  if (cmd == "drag-in") {
    dragIn(words);
    return true;
  }
  if (cmd == "drag-out") {
    dragOut(words);
    return true;
  }
  if (cmd == "png") {
    png(words);
    return true;
  }
  if (cmd == "png-drag-image") {
    pngDragImage(words);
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
  if (runEditorCommand(line, words)) return true;
  reply("error unknown command " + cmd);
  return true;
}

const render::TextSystem& LazyTextSystem::get() const {
  if (!text_) text_ = std::make_unique<render::TextSystem>();
  return *text_;
}

void HostSession::png(const std::vector<std::string>& words) {
  std::optional<Size> size = window_->contentLayoutRect().size;
  if (words.size() == 3) size = _size(words[2]);
  if (words.size() < 2 || words.size() > 3 || !size) {
    reply("error usage: png PATH [WIDTHxHEIGHT]");
    return;
  }
  try {
    View& root = *controller_->view();
    layoutTree(root, *size, text());
    render::writePNG(words[1], render::renderTree(root, text()));
    reply("png " + words[1] + " " + geometryNumber(size->width) + "x" + geometryNumber(size->height));
  } catch (const std::exception& e) {
    reply(std::string("error ") + e.what());
  }
}

void HostSession::pngDragImage(const std::vector<std::string>& words) {
  if (words.size() != 2) {
    reply("error usage: png-drag-image PATH");
    return;
  }
  auto bar = std::dynamic_pointer_cast<extension::DropIntakeBar>(controller_->outlet("dropBar"));
  if (!bar) {
    reply("error the panel has no drop bar");
    return;
  }
  try {
    const DragImage image = bar->makeDragOutImage();
    render::writePNG(words[1], render::renderDragImage(image, text()));
    reply("png " + words[1] + " " + geometryNumber(image.size.width) + "x" + geometryNumber(image.size.height));
  } catch (const std::exception& e) {
    reply(std::string("error ") + e.what());
  }
}

void HostSession::dragIn(const std::vector<std::string>& words) {
  if (words.size() < 2 || words.size() > 3) {
    reply("error usage: drag-in FILE [TYPE]");
    return;
  }
  auto* bar = dynamic_cast<DraggingDestination*>(controller_->outlet("dropBar").get());
  if (!bar) {
    reply("error the panel has no drop bar");
    return;
  }
  DraggingInfo info;
  PasteboardItem item;
  try {
    item.setData(core::read_file(words[1]),
                 words.size() == 3 ? words[2] : std::string(extension::FCPXML_PASTEBOARD_TYPE));
  } catch (const std::exception& e) {
    reply(std::string("error ") + e.what());
    return;
  }
  info.pasteboard.items.push_back(item);
  reply(deliverDrop(*bar, info) ? "drop taken" : "drop refused");
}

void HostSession::dragOut(const std::vector<std::string>& words) {
  if (words.size() != 2 || (words[1] != "accept" && words[1] != "refuse")) {
    reply("error usage: drag-out accept|refuse");
    return;
  }
  auto bar = std::dynamic_pointer_cast<extension::DropIntakeBar>(controller_->outlet("dropBar"));
  if (!bar) {
    reply("error the panel has no drop bar");
    return;
  }
  auto before = bar->draggingSession();
  bar->mouseDown(MouseEvent{});
  auto session = bar->draggingSession();
  if (!session || session == before) {
    reply("nothing to drag");
    return;
  }
  const auto bytes = session->items().empty()
                         ? 0
                         : session->items()[0].item.dataForType(extension::FCPXML_PASTEBOARD_TYPE).value_or("").size();
  session->end(Point{}, words[1] == "accept" ? DragOperation::copy : DragOperation::none);
  reply("dragged out " + std::to_string(bytes) + " bytes, " + (words[1] == "accept" ? "taken" : "refused"));
}

std::shared_ptr<extension::SubtitleReviewEditorView> HostSession::reviewEditor() const {
  auto vc = std::dynamic_pointer_cast<extension::QuillomarkExtensionViewController>(controller_);
  return vc ? std::dynamic_pointer_cast<extension::SubtitleReviewEditorView>(vc->reviewEditorView) : nullptr;
}

bool HostSession::runEditorCommand(const std::string& line, const std::vector<std::string>& words) {
  const std::string& cmd = words[0];
  if (cmd == "advance") {
    double seconds = 0;
    if (words.size() != 2 || !(std::istringstream(words[1]) >> seconds) || !(seconds >= 0) || seconds > 3600) {
      reply("error usage: advance SECONDS");
      return true;
    }
    mediaClock_.advance(seconds);
    mediaClock_.runPending();
    auto editor = reviewEditor();
    if (editor && editor->player()) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.3f", editor->player()->currentTime());
      reply("advanced " + geometryNumber(seconds) + " s, playhead " + buf + " s");
    } else {
      reply("advanced " + geometryNumber(seconds) + " s, no player");
    }
    return true;
  }
  if (cmd == "save-as") {
    if (words.size() < 2) {
      reply("error usage: save-as PATH|cancel");
      return true;
    }
    if (words.size() == 2 && words[1] == "cancel") savePanels_.cancelNext();
    else savePanels_.saveNextAt(_rest(line, 1));
    reply("ok");
    return true;
  }
  if (cmd == "type") {
    reply(platform_.application.sendKeyDown(*window_, KeyEvent::typing(_rest(line, 1))) ? "typed" : "not taken");
    return true;
  }
  if (cmd == "key") {
    const auto event = words.size() == 2 ? _keySpec(words[1]) : std::nullopt;
    if (!event) {
      reply("error usage: key [shift+][ctrl+][opt+][cmd+]KEY");
      return true;
    }
    reply(platform_.application.sendKeyDown(*window_, *event) ? "key " + words[1] + " taken"
                                                              : "key " + words[1] + " not taken");
    return true;
  }
  if (cmd != "rows" && cmd != "select-row" && cmd != "edit-row") return false;

  auto editor = reviewEditor();
  if (!editor) {
    reply("error the review editor is not open");
    return true;
  }
  const auto& rows = editor->model()->rows();
  if (cmd == "rows") {
    std::string text;
    for (std::size_t i = 0; i < rows.size(); ++i) text += _rowLine(i, rows[i]) + "\n";
    if (!text.empty()) {
      text.pop_back();
      platform_.log.print(text);
    }
    reply("rows " + std::to_string(rows.size()));
    return true;
  }
  std::int64_t row = -1;
  if (words.size() < 2 || !(std::istringstream(words[1]) >> row) || !editor->isRow(row) ||
      (cmd == "select-row" && words.size() != 2)) {
    reply("error usage: " + cmd + (cmd == "select-row" ? " N" : " N TEXT") + " (N a row from 0 to " +
          std::to_string(static_cast<std::int64_t>(rows.size()) - 1) + ")");
    return true;
  }
  makeFirstResponder(*window_, editor->tableView().get());
  editor->selectRow(row);
  if (cmd == "select-row") {
    reply("selected row " + std::to_string(row));
    return true;
  }
  editor->beginEditing(row);
  auto* fieldEditor = dynamic_cast<TextView*>(window_->firstResponder());
  if (editor->editingRow() != row || !fieldEditor) {
    reply("error row " + std::to_string(row) + " cannot be edited");
    return true;
  }
  fieldEditor->setString(_rest(line, 2));
  platform_.application.sendKeyDown(*window_, KeyEvent::key(KeyCode::returnKey));
  reply("row " + std::to_string(row) + " " + quotedText(editor->model()->rows().at(static_cast<std::size_t>(row)).text));
  return true;
}

}  // namespace quillomark::host
