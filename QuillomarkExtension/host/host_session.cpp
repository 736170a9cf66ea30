/*
 * Drives the panel as a scripted host, one text command per line. `enqueue` hands each line to the
 * event loop. `pump` then takes lines in order and runs each through `run`, which matches the
 * first word against the `COMMANDS` table and calls that member function. Every answer goes to the
 * log with a "[host] " prefix. A handler returning false holds the queue: `quit` stops the loop,
 * while `waitText` sets `waiting_` and later calls `pump` again from a timer. After each command
 * the manual media clock runs its pending work. The free helpers read numbers, sizes, quoted paths
 * and key specs from command words.
 */
#include "host/host_session.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <type_traits>

#include "SubtitleReviewEditor/SubtitleReviewEditorView.hpp"
#include "core/link_reads.hpp"
#include "core/numbers.hpp"
#include "core/paths.hpp"
#include "panel/DropIntakeBar.hpp"
#include "panel/QuillomarkExtensionViewController.hpp"
#include "platform/controls.hpp"
#include "platform/dragging.hpp"
#include "platform/geometry.hpp"
#include "platform/layout_engine.hpp"
#include "platform/responder.hpp"
#include "platform/text_editing.hpp"
#include "render/bitmap.hpp"

namespace quillomark::host {

using namespace platform;

namespace {

// "opt+delete", "shift+cmd+g": a key of the editor's map with modifiers.
std::optional<KeyEvent> _keySpec(const std::string& spec) {
  // Key names as written in a spec, matched case-sensitively after the modifiers have been
  // stripped.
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
  // Strips "name+" prefixes one by one: "shift+cmd+g" sets shift and command and leaves "g". The
  // `plus + 1 < rest.size()` test keeps a trailing '+' in the key, so "shift+" is refused rather
  // than read as a modifier with no key.
  for (std::size_t plus; (plus = rest.find('+')) != std::string::npos && plus + 1 < rest.size();) {
    const std::string name = rest.substr(0, plus);
    bool known = false;
    for (const auto& [n, flag] : MODIFIERS)
      if (name == n) {
        // A repeated modifier is simply ORed again, so "shift+shift+a" equals "shift+a".
        modifiers |= flag;
        known = true;
      }
    // An unknown modifier name such as "alt" refuses the whole spec.
    if (!known) return std::nullopt;
    rest.erase(0, plus + 1);
  }
  for (const auto& [n, code] : KEYS)
    if (rest == n) return KeyEvent::key(code, modifiers);
  return std::nullopt;
}

// A row of the editor's table as the rows command prints it.
std::string _rowLine(std::size_t index, const extension::SubtitleReviewModel::Row& row) {
  // The index counts from 0; times and text use the same formatting as the geometry and text
  // dumps.
  return std::to_string(index) + " " + geometryNumber(row.start) + " " + geometryNumber(row.end) + " " +
         quotedText(row.text);
}

std::vector<std::string> _words(const std::string& line) {
  // Stream extraction splits on any whitespace, tabs included.
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The rest of the line after the first `n` words.
std::string _rest(const std::string& line, size_t n) {
  // Only the space character separates words here. For example, `_rest("edit-row 2  hello  world",
  // 2)` gives "hello  world": leading spaces are skipped and inner ones are kept.
  size_t i = 0;
  for (size_t k = 0; k < n; ++k) {
    while (i < line.size() && line[i] == ' ') ++i;
    while (i < line.size() && line[i] != ' ') ++i;
  }
  while (i < line.size() && line[i] == ' ') ++i;
  return line.substr(i);
}

// A path argument and what follows it on the line. A path in double quotes
// may hold spaces ("\"" and "\\" inside stand for a quote and a
// backslash); an unquoted one is the next word, or with `restOfLine` all
// the rest of the line, spaces included. None when the quotes do not
// close, or close before something other than a space.
struct PathArgument {
  std::string path;
  std::string after;
};
// For example, with n=1 on `png "a b.png" 100x50` the path is "a b.png" and `after` is "100x50".
// On `png "a"b` the quote closes before 'b', so the result is none.
std::optional<PathArgument> _pathArgument(const std::string& line, size_t n, bool restOfLine) {
  const std::string rest = _rest(line, n);
  if (!rest.starts_with('"')) {
    // With `restOfLine`, an unquoted path keeps all its spaces and leaves nothing after it.
    if (restOfLine) return PathArgument{rest, ""};
    const size_t end = rest.find(' ');
    if (end == std::string::npos) return PathArgument{rest, ""};
    return PathArgument{rest.substr(0, end), _rest(rest, 1)};
  }
  std::string path;
  for (size_t i = 1; i < rest.size(); ++i) {
    // A backslash takes the next character literally. A lone backslash at the very end is kept
    // as-is, but the loop then ends without a closing quote, so the result is none.
    if (rest[i] == '\\' && i + 1 < rest.size()) {
      path += rest[++i];
    } else if (rest[i] == '"') {
      if (i + 1 < rest.size() && rest[i + 1] != ' ') return std::nullopt;
      // Spaces after the closing quote are dropped from `after`.
      return PathArgument{path, _rest(rest.substr(i + 1), 0)};
    } else {
      path += rest[i];
    }
  }
  return std::nullopt;
}

// A path as the commands take it back: as it is when it is one word, else
// in double quotes.
std::string _pathWord(const std::string& path) {
  // An empty path is quoted as "" so it still shows as an argument. Paths written this way are
  // read back unchanged by `_pathArgument`.
  if (!path.empty() && path.find_first_of(" \t\"\\") == std::string::npos) return path;
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Shown: neither the view nor any view above it is hidden.
bool _visible(const View& view) {
  // Walks up through the superviews, so a view inside a hidden container counts as not visible.
  for (const View* v = &view; v; v = v->superview())
    if (v->hidden) return false;
  return true;
}

// What the visible views below `root` show, one line each: the class, the
// text (or a bar's value), and for controls their action and whether they
// are disabled.
std::string _textDump(View& root) {
  // Only determinate bar indicators count. They show no text, so they are chosen by kind and
  // printed with their value.
  auto bar = [](const View& v) {
    auto* p = dynamic_cast<const ProgressIndicator*>(&v);
    return p && p->style == ProgressIndicatorStyle::bar && !p->indeterminate ? p : nullptr;
  };
  std::string out;
  for (View* v : root.findAll([&](const View& v) { return (!v.displayedText().empty() || bar(v)) && _visible(v); })) {
    if (auto* p = bar(*v)) {
      // A bar prints as "CLASS VALUE of MAX" instead of a text.
      out += v->className() + " " + geometryNumber(p->doubleValue) + " of " + geometryNumber(p->maxValue) + "\n";
      continue;
    }
    out += v->className() + " " + quotedText(v->displayedText());
    if (auto* c = dynamic_cast<Control*>(v)) {
      // A control also shows its action name after " -> " when it has one, and " [disabled]" when
      // it cannot be clicked.
      if (!c->action().name.empty()) out += " -> " + c->action().name;
      if (!c->enabled) out += " [disabled]";
    }
    out += "\n";
  }
  return out;
}

// "1267x792": a size of whole points, each between 1 and 16384.
std::optional<Size> _size(const std::string& word) {
  const auto d = readDimensions(word);
  // Unlike `resize`, trailing characters are refused, so "1267x792px" is no size.
  if (!d || d->trailing) return std::nullopt;
  const double w = d->size.width, h = d->size.height;
  // The range is checked before rounding: 0.5 is refused, while 1267.4x792 passes and becomes
  // 1267x792.
  if (!(w >= 1 && w <= 16384) || !(h >= 1 && h <= 16384)) return std::nullopt;
  return Size{std::round(w), std::round(h)};
}

// A leading number of `word` (an optional '+' first) and the characters it took.
template <typename T>
std::optional<core::LeadingNumber<T>> _leading(std::string_view word) {
  // A leading '+' is skipped unless a '-' follows it, so "+-3" goes to the parser whole. For
  // example, "+12x" reads 12 with a length of 3, the '+' included.
  const std::size_t sign = word.starts_with('+') && !word.substr(1).starts_with('-') ? 1 : 0;
  std::optional<core::LeadingNumber<T>> n;
  if constexpr (std::is_same_v<T, double>) n = core::parse_leading_float(word.substr(sign));
  else n = core::parse_leading_int(word.substr(sign));
  // A parsed value that is not finite, such as an infinity, is refused.
  if (!n || !std::isfinite(static_cast<double>(n->value))) return std::nullopt;
  n->length += sign;
  return n;
}

bool _showsText(View& root, const std::string& text) {
  // Only each view's own `hidden` flag is checked, not its ancestors' as in `_visible`. The match
  // is on a substring, so an empty text matches any unhidden view.
  return !root.findAll([&](const View& v) {
               return !v.hidden && v.displayedText().find(text) != std::string::npos;
             }).empty();
}

}  // namespace

// Characters after the number are ignored: "2.5s" reads as 2.5.
std::optional<double> leadingNumber(std::string_view word) {
  const auto n = _leading<double>(word);
  return n ? std::optional<double>(n->value) : std::nullopt;
}

std::optional<std::int64_t> leadingInteger(std::string_view word) {
  const auto n = _leading<std::int64_t>(word);
  return n ? std::optional<std::int64_t>(n->value) : std::nullopt;
}

// For example, "10x20" gives 10 by 20 with `trailing` false, and "10x20y" gives the same size with
// `trailing` true. A word with no 'x' right after the first number yields none.
std::optional<Dimensions> readDimensions(std::string_view word) {
  const auto w = _leading<double>(word);
  if (!w || w->length >= word.size() || word[w->length] != 'x') return std::nullopt;
  const std::string_view rest = word.substr(w->length + 1);
  const auto h = _leading<double>(rest);
  if (!h) return std::nullopt;
  return Dimensions{Size{w->value, h->value}, h->length != rest.size()};
}

HostSession::HostSession(const Platform& platform, EventLoop& loop, ScriptedAlerts& alerts,
                         ScriptedSavePanels& savePanels, ManualMainQueue& mediaClock, const LazyTextSystem& text)
    : platform_(platform),
      loop_(loop),
      alerts_(alerts),
      savePanels_(savePanels),
      mediaClock_(mediaClock),
      text_(text) {
  // A beep from the panel becomes a "[host] beep" reply, interleaved with command answers.
  platform_.application.onBeep = [this] { reply("beep"); };
  // Alerts are only logged here; which button they take is set beforehand by `answer`.
  alerts_.setOnShow([this](const Alert& alert, bool asSheet) {
    std::string line = std::string("[host] alert") + (asSheet ? " (sheet) " : " ") + quotedText(alert.messageText) +
                       " " + quotedText(alert.informativeText) + " buttons:";
    for (const auto& b : alert.buttons) line += " " + quotedText(b);
    platform_.log.print(line);
  });
}

void HostSession::start(const Factory& makePrincipal) {
  // The window takes the controller's preferred content size. If either side of that is not
  // positive, it takes the view's own frame size instead.
  controller_ = makePrincipal(platform_);
  const auto& view = controller_->view();
  Size size = controller_->preferredContentSize;
  if (size.width <= 0 || size.height <= 0) size = view->frame.size;
  window_ = std::make_unique<Window>(Rect{{0, 0}, size});
  window_->setContentView(view);
  controller_->viewDidAppear();
  // Work the appearance queued on the media clock runs before "ready", so the first command sees a
  // settled panel.
  mediaClock_.runPending();
  reply("ready");
}

void HostSession::reply(const std::string& text) { platform_.log.print("[host] " + text); }

void HostSession::enqueue(std::string line) {
  // The line is appended inside a loop task, so `pending_` is only touched from the event loop,
  // whatever thread calls `enqueue`.
  loop_.async([this, line = std::move(line)] {
    pending_.push_back(line);
    pump();
  });
}

void HostSession::pump() {
  // While `waiting_` is set, lines keep queueing but none runs until `waitText`'s timer calls
  // `pump` again.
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
    // A false result (from quit, or a wait-text that is waiting) leaves the remaining lines in
    // `pending_`.
    if (!goOn) return;
  }
}

std::shared_ptr<View> HostSession::resolve(const std::string& name) {
  // The lookup order is: no name means the root view, then "reviewEditor", then an outlet, then an
  // identifier, then a shown text. The first hit wins, and none of them gives null.
  if (name.empty()) return controller_->view();
  if (name == "reviewEditor") return reviewEditor();
  if (auto v = controller_->outlet(name)) return v;
  const auto& root = controller_->view();
  View* found = root->findByIdentifier(name);
  if (!found) found = root->findByText(name);
  return found ? found->shared_from_this() : nullptr;
}

// `run` takes the first entry whose name matches. Both "dump" entries reach the same handler,
// which reads --texts itself, so the second entry only serves the help text.
const HostSession::CommandEntry HostSession::COMMANDS[] = {
    {"dump", "[OUTLET] [--frames] [--constraints]",
     "the view tree (of an outlet such as headerView), then \"[host] end dump\"", &HostSession::dump},
    {"dump", "[OUTLET] --texts", "only what the visible views show, one line each", &HostSession::dump},
    {"wait-text", "SECONDS TEXT", "until a view shows TEXT", &HostSession::waitText},
    {"click", "NAME", "performClick on an outlet, an identifier or a title", &HostSession::click},
    {"click-action", "ACTION [N]",
     "performClick on the Nth (from 1) visible control that sends ACTION (\"restartClicked:\")",
     &HostSession::clickAction},
    {"drag-in", "FILE [TYPE]",
     "drags FILE's bytes as TYPE (default: the editor's timeline type) onto the drop bar and lets go; a FILE with "
     "spaces in double quotes",
     &HostSession::dragIn},
    {"drag-out", "accept|refuse", "presses the drop bar and ends the drag: the editor takes the result, or refuses it",
     &HostSession::dragOut},
    {"answer", "N", "the next alert takes button N", &HostSession::answer},
    {"resize", "WIDTHxHEIGHT", "resizes the window", &HostSession::resize},
    {"png", "PATH [WIDTHxHEIGHT]",
     "lays the panel out at the size (default: the window's content size) and writes it as a PNG picture; a PATH "
     "with spaces in double quotes (\\\" and \\\\ inside for a quote and a backslash)",
     &HostSession::png},
    {"png-drag-image", "PATH",
     "writes the drop bar's drag image as a PNG picture (PATH: the rest of the line, or in double quotes)",
     &HostSession::pngDragImage},
    // While the subtitle review editor covers the panel (the outlet name
    // "reviewEditor" reaches it for dump and click):
    {"rows", "", "the editor's rows, one line each (\"N START END TEXT\"), then \"[host] rows COUNT\"",
     &HostSession::rows},
    {"select-row", "N", "selects row N (from 0) and gives the table the focus", &HostSession::selectRow},
    {"edit-row", "N TEXT", "opens row N for editing, replaces its text by TEXT and commits it with Return",
     &HostSession::editRow},
    {"key", "SPEC",
     "a key-down to the window, as the keyboard sends it: SPEC is [shift+][ctrl+][opt+][cmd+]KEY, KEY a letter of "
     "the editor's key map, space, return, tab, escape, delete, forward-delete, left, right, up, down, home, end, "
     "page-up, page-down, slash",
     &HostSession::key},
    {"type", "TEXT", "a key-down that types TEXT", &HostSession::type},
    {"advance", "SECONDS",
     "moves the preview player's clock (a manual one: playback moves only here) and prints the playhead",
     &HostSession::advance},
    {"save-as", "PATH|cancel",
     "the next save panel ends with OK at PATH (a folder: the suggested name in it), or is cancelled (PATH: the rest "
     "of the line, or in double quotes)",
     &HostSession::saveAs},
    {"help", "", "these lines, then \"[host] end help\"", &HostSession::help},
    {"quit", "", "ends the host", &HostSession::quit},
};

std::string HostSession::commandHelp() {
  std::string out;
  for (const auto& command : COMMANDS) {
    std::string usage = command.name;
    if (*command.arguments) usage += std::string(" ") + command.arguments;
    // Usages shorter than 42 characters are padded, so the descriptions line up in one column.
    if (usage.size() < 42) usage.resize(42, ' ');
    out += "  " + usage + "  " + command.help + "\n";
  }
  return out;
}

bool HostSession::run(const std::string& line) {
  const auto words = _words(line);
  if (words.empty()) return true;
  // Each command is an action of its own: what the last one read through
  // another account's link narrows nothing this one writes.
  core::start_run_reads();
  // Words after the first are only split here; each handler checks its own count and reads `line`
  // again where it needs spaces kept.
  for (const auto& command : COMMANDS)
    if (words[0] == command.name) return (this->*command.run)(Command{line, words});
  reply("error unknown command " + words[0]);
  return true;
}

bool HostSession::help(const Command&) {
  std::string text = commandHelp();
  // Drops the final newline that `commandHelp` puts after every entry.
  text.pop_back();
  platform_.log.print(text);
  reply("end help");
  return true;
}

bool HostSession::quit(const Command&) {
  reply("bye");
  loop_.stop();
  // Returning false keeps `pump` from running lines queued after quit.
  return false;
}

bool HostSession::dump(const Command& c) {
  DumpOptions options;
  std::string name;
  bool texts = false;
  for (size_t i = 1; i < c.words.size(); ++i) {
    if (c.words[i] == "--frames") options.frames = true;
    else if (c.words[i] == "--constraints") options.constraints = true;
    else if (c.words[i] == "--texts") texts = true;
    else name = c.words[i];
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

bool HostSession::waitText(const Command& c) {
  // At least three words are needed, so a text is required. The seconds are a leading number, so
  // "5s" reads as 5. A negative value makes the deadline already past, and the first tick reports
  // a timeout.
  const auto seconds = c.words.size() < 3 ? std::nullopt : leadingNumber(c.words[1]);
  if (!seconds) {
    reply("error usage: wait-text SECONDS TEXT");
    return true;
  }
  // The text is the rest of the line, so it may hold spaces.
  const std::string text = _rest(c.line, 2);
  if (_showsText(*controller_->view(), text)) {
    reply("found " + text);
    return true;
  }
  waiting_ = true;
  const Date deadline = loop_.now().addingTimeInterval(*seconds);
  // The timer sits in a holder that its own callback captures, so the callback can invalidate it.
  // Resetting the holder afterwards breaks the cycle of timer, callback and holder.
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
  // False pauses the queue; the timer's callback clears `waiting_` and pumps again.
  return false;
}

bool HostSession::click(const Command& c) {
  // The name is the rest of the line, so a title with spaces can be clicked.
  auto v = resolve(_rest(c.line, 1));
  auto* control = dynamic_cast<Control*>(v.get());
  if (!control) {
    reply("error no control named " + _rest(c.line, 1));
    return true;
  }
  const bool enabled = control->enabled;  // the click may disable it
  control->performClick();
  reply(enabled ? "clicked" : "clicked a disabled control");
  return true;
}

bool HostSession::clickAction(const Command& c) {
  const auto& words = c.words;
  // N counts from 1 and defaults to 1 when omitted. A fourth word, or an N below 1, is a usage
  // error.
  const auto n = words.size() == 3 ? leadingInteger(words[2]) : std::optional<std::int64_t>(1);
  if (words.size() < 2 || words.size() > 3 || !n || *n < 1) {
    reply("error usage: click-action ACTION [N]");
    return true;
  }
  auto found = controller_->view()->findAll([&](const View& v) {
    auto* control = dynamic_cast<const Control*>(&v);
    return control && control->action().name == words[1] && _visible(v);
  });
  if (found.size() < static_cast<std::size_t>(*n)) {
    reply("error no visible control sends " + words[1]);
    return true;
  }
  // The predicate above only matched `Control`s, so the static cast holds.
  auto* control = static_cast<Control*>(found[static_cast<std::size_t>(*n) - 1]);
  auto keep = control->shared_from_this();  // the action may rebuild the card it sits on
  const bool enabled = control->enabled;    // the click may disable it
  control->performClick();
  reply(enabled ? "clicked" : "clicked a disabled control");
  return true;
}

bool HostSession::answer(const Command& c) {
  const auto n = c.words.size() == 2 ? leadingInteger(c.words[1]) : std::nullopt;
  // The range is checked before narrowing to `int`, so an oversized N is refused rather than
  // wrapped.
  if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max()) {
    reply("error usage: answer N");
    return true;
  }
  alerts_.answerNext(static_cast<int>(*n));
  reply("ok");
  return true;
}

bool HostSession::resize(const Command& c) {
  const auto d = c.words.size() == 2 ? readDimensions(c.words[1]) : std::nullopt;
  // Unlike png's size, trailing characters and fractions are accepted here, so "800x600px" resizes
  // to 800x600.
  if (!d || d->size.width <= 0 || d->size.height <= 0) {
    reply("error usage: resize WIDTHxHEIGHT");
    return true;
  }
  Rect f = window_->frame();
  window_->setFrame(Rect{f.origin, d->size});
  reply("window " + stringFromSize(window_->frame().size));
  return true;
}

const render::TextSystem& LazyTextSystem::get() const {
  // The text system is built on first use only, so commands that never lay out or render never
  // create one.
  if (!text_) text_ = std::make_unique<render::TextSystem>();
  return *text_;
}

bool HostSession::png(const Command& c) {
  const auto path = _pathArgument(c.line, 1, false);
  // The default size is the window's current content size.
  std::optional<Size> size = window_->contentLayoutRect().size;
  const auto after = path ? _words(path->after) : std::vector<std::string>{};
  // One word after the path is the size; an unreadable size makes `size` empty and gives the usage
  // error below.
  if (after.size() == 1) size = _size(after[0]);
  if (!path || path->path.empty() || after.size() > 1 || !size) {
    reply("error usage: png PATH [WIDTHxHEIGHT]");
    return true;
  }
  try {
    View& root = *controller_->view();
    // The tree is laid out at the requested size, which may differ from the window's, before it is
    // rendered.
    layoutTree(root, *size, text());
    render::writePNG(path->path, render::renderTree(root, text()));
    reply("png " + _pathWord(path->path) + " " + geometryNumber(size->width) + "x" + geometryNumber(size->height));
  } catch (const std::exception& e) {
    reply(std::string("error ") + e.what());
  }
  return true;
}

bool HostSession::pngDragImage(const Command& c) {
  const auto path = _pathArgument(c.line, 1, true);
  if (!path || path->path.empty() || !path->after.empty()) {
    reply("error usage: png-drag-image PATH");
    return true;
  }
  auto bar = std::dynamic_pointer_cast<extension::DropIntakeBar>(controller_->outlet("dropBar"));
  if (!bar) {
    reply("error the panel has no drop bar");
    return true;
  }
  try {
    const DragImage image = bar->makeDragOutImage();
    render::writePNG(path->path, render::renderDragImage(image, text()));
    reply("png " + _pathWord(path->path) + " " + geometryNumber(image.size.width) + "x" +
          geometryNumber(image.size.height));
  } catch (const std::exception& e) {
    reply(std::string("error ") + e.what());
  }
  return true;
}

bool HostSession::dragIn(const Command& c) {
  const auto file = _pathArgument(c.line, 1, false);
  const auto after = file ? _words(file->after) : std::vector<std::string>{};
  if (!file || file->path.empty() || after.size() > 1) {
    reply("error usage: drag-in FILE [TYPE]");
    return true;
  }
  // The drop bar is reached as a dragging destination, the same way a real drag would reach it.
  auto* bar = dynamic_cast<DraggingDestination*>(controller_->outlet("dropBar").get());
  if (!bar) {
    reply("error the panel has no drop bar");
    return true;
  }
  DraggingInfo info;
  PasteboardItem item;
  try {
    // A file that cannot be read answers with its error, and no drop is made. Without a TYPE word,
    // the bytes go under the editor's timeline type.
    item.setData(core::read_file(file->path),
                 after.size() == 1 ? after[0] : std::string(extension::FCPXML_PASTEBOARD_TYPE));
  } catch (const std::exception& e) {
    reply(std::string("error ") + e.what());
    return true;
  }
  info.pasteboard.items.push_back(item);
  // `deliverDrop` reports whether the bar took the drop.
  reply(deliverDrop(*bar, info) ? "drop taken" : "drop refused");
  return true;
}

bool HostSession::dragOut(const Command& c) {
  const auto& words = c.words;
  if (words.size() != 2 || (words[1] != "accept" && words[1] != "refuse")) {
    reply("error usage: drag-out accept|refuse");
    return true;
  }
  auto bar = std::dynamic_pointer_cast<extension::DropIntakeBar>(controller_->outlet("dropBar"));
  if (!bar) {
    reply("error the panel has no drop bar");
    return true;
  }
  // A mouse-down on the bar starts a drag. Comparing against the session from before tells a new
  // drag from one left over.
  auto before = bar->draggingSession();
  bar->mouseDown(MouseEvent{});
  auto session = bar->draggingSession();
  if (!session || session == before) {
    reply("nothing to drag");
    return true;
  }
  // Counts only the first item's bytes of the timeline type: 0 when there is no item or no such
  // data.
  const auto bytes = session->items().empty()
                         ? 0
                         : session->items()[0].item.dataForType(extension::FCPXML_PASTEBOARD_TYPE).value_or("").size();
  // "accept" ends the drag as a copy; "refuse" ends it with no operation.
  session->end(Point{}, words[1] == "accept" ? DragOperation::copy : DragOperation::none);
  reply("dragged out " + std::to_string(bytes) + " bytes, " + (words[1] == "accept" ? "taken" : "refused"));
  return true;
}

std::shared_ptr<extension::SubtitleReviewEditorView> HostSession::reviewEditor() const {
  auto vc = std::dynamic_pointer_cast<extension::QuillomarkExtensionViewController>(controller_);
  // Null when the controller is not the panel's view controller or no review editor is open.
  return vc ? std::dynamic_pointer_cast<extension::SubtitleReviewEditorView>(vc->reviewEditor()) : nullptr;
}

bool HostSession::advance(const Command& c) {
  const auto read = c.words.size() == 2 ? leadingNumber(c.words[1]) : std::nullopt;
  // The accepted range is 0 to 3600 seconds. `!(*read >= 0)` also refuses a NaN value.
  if (!read || !(*read >= 0) || *read > 3600) {
    reply("error usage: advance SECONDS");
    return true;
  }
  const double seconds = *read;
  mediaClock_.advance(seconds);
  // Timers that fall due by the new time fire before the playhead is read.
  mediaClock_.runPending();
  auto editor = reviewEditor();
  if (editor && editor->player()) {
    char buf[64];
    // The playhead is printed with three decimals.
    std::snprintf(buf, sizeof buf, "%.3f", editor->player()->currentTime());
    reply("advanced " + geometryNumber(seconds) + " s, playhead " + buf + " s");
  } else {
    reply("advanced " + geometryNumber(seconds) + " s, no player");
  }
  return true;
}

bool HostSession::saveAs(const Command& c) {
  // "cancel" is only a cancel when it is the sole word. A quoted "cancel" keeps its quotes in
  // `words[1]`, so it is saved as a path named cancel.
  const auto path = c.words.size() < 2 ? std::nullopt : _pathArgument(c.line, 1, true);
  if (!path || path->path.empty() || !path->after.empty()) {
    reply("error usage: save-as PATH|cancel");
    return true;
  }
  if (c.words.size() == 2 && c.words[1] == "cancel") savePanels_.cancelNext();
  else savePanels_.saveNextAt(path->path);
  reply("ok");
  return true;
}

bool HostSession::type(const Command& c) {
  // The text is the rest of the line and may be empty; the reply says whether the window took the
  // key-down.
  reply(platform_.application.sendKeyDown(*window_, KeyEvent::typing(_rest(c.line, 1))) ? "typed" : "not taken");
  return true;
}

bool HostSession::key(const Command& c) {
  const auto event = c.words.size() == 2 ? _keySpec(c.words[1]) : std::nullopt;
  if (!event) {
    reply("error usage: key [shift+][ctrl+][opt+][cmd+]KEY");
    return true;
  }
  reply(platform_.application.sendKeyDown(*window_, *event) ? "key " + c.words[1] + " taken"
                                                            : "key " + c.words[1] + " not taken");
  return true;
}

bool HostSession::rows(const Command&) {
  auto editor = reviewEditor();
  if (!editor) {
    reply("error the review editor is not open");
    return true;
  }
  const auto& rows = editor->model()->rows();
  std::string text;
  for (std::size_t i = 0; i < rows.size(); ++i) text += _rowLine(i, rows[i]) + "\n";
  // With no rows nothing is printed before "rows 0".
  if (!text.empty()) {
    text.pop_back();
    platform_.log.print(text);
  }
  reply("rows " + std::to_string(rows.size()));
  return true;
}

// Shared by select-row and edit-row. select-row needs exactly two words, while edit-row takes any
// text after N, including none. With no rows, the usage message reads "from 0 to -1".
std::optional<std::int64_t> HostSession::focusRow(const Command& c,
                                                  const std::shared_ptr<extension::SubtitleReviewEditorView>& editor) {
  const std::string& cmd = c.words[0];
  if (!editor) {
    reply("error the review editor is not open");
    return std::nullopt;
  }
  const auto count = static_cast<std::int64_t>(editor->model()->rows().size());
  const auto read = c.words.size() < 2 ? std::nullopt : leadingInteger(c.words[1]);
  const std::int64_t row = read.value_or(-1);
  if (!read || !editor->isRow(row) || (cmd == "select-row" && c.words.size() != 2)) {
    reply("error usage: " + cmd + (cmd == "select-row" ? " N" : " N TEXT") + " (N a row from 0 to " +
          std::to_string(count - 1) + ")");
    return std::nullopt;
  }
  // The table is given the focus before the row is selected, so key commands that follow go to it.
  makeFirstResponder(*window_, editor->tableView().get());
  editor->selectRow(row);
  return row;
}

bool HostSession::selectRow(const Command& c) {
  if (auto row = focusRow(c, reviewEditor())) reply("selected row " + std::to_string(*row));
  return true;
}

bool HostSession::editRow(const Command& c) {
  auto editor = reviewEditor();
  const auto row = focusRow(c, editor);
  if (!row) return true;
  editor->beginEditing(*row);
  auto* fieldEditor = dynamic_cast<TextView*>(window_->firstResponder());
  // Editing only counts as begun if the editor reports this row as the one being edited and a text
  // view has become the first responder.
  if (editor->editingRow() != *row || !fieldEditor) {
    reply("error row " + std::to_string(*row) + " cannot be edited");
    return true;
  }
  fieldEditor->setString(_rest(c.line, 2));
  // Return commits the edit. The reply then reads the text back from the model, so it shows what
  // was kept rather than what was typed.
  platform_.application.sendKeyDown(*window_, KeyEvent::key(KeyCode::returnKey));
  reply("row " + std::to_string(*row) + " " +
        quotedText(editor->model()->rows().at(static_cast<std::size_t>(*row)).text));
  return true;
}

}  // namespace quillomark::host
