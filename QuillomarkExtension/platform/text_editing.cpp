/*
 * Edits text fields in place. beginEditingSession puts a TextView inside the field that holds the
 * field's text. Key presses become command names, which the field's delegate may claim before
 * standardCommand acts on them. Typed text replaces the selection and is copied into the field at
 * once. endEditingSession copies the text back, removes the editor and tells the delegate. The
 * editor reaches its field through a weak pointer that both ending paths clear, after which its
 * input methods do nothing. Positions count UTF-16 units over UTF-8 storage, so each edit converts
 * them to byte offsets with the walker below.
 */
#include "platform/text_editing.hpp"

#include <algorithm>

#include "platform/window.hpp"

namespace quillomark::platform {

namespace {

// Bytes of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t _sequenceBytes(unsigned char lead) {
  // Continuation bytes (0x80–0xBF) fall here as well as ASCII, so a stray byte still moves the
  // walk forward by one.
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  return 1;
}

// Walks the text one character (code point) at a time.
template <class F>
void _walk(std::string_view text, F&& each) {
  for (std::size_t i = 0; i < text.size();) {
    // The min keeps a sequence cut short at the end of the text from reaching past it.
    const std::size_t n = std::min(_sequenceBytes(static_cast<unsigned char>(text[i])), text.size() - i);
    const std::size_t units = n == 4 ? 2 : 1;  // past the basic plane: a surrogate pair
    // The callback returns false to stop the walk early.
    if (!each(i, n, units)) return;
    i += n;
  }
}

std::size_t _utf16Length(std::string_view text) {
  std::size_t units = 0;
  _walk(text, [&](std::size_t, std::size_t, std::size_t u) {
    units += u;
    return true;
  });
  return units;
}

// The byte offset of a UTF-16 position; a position inside a surrogate pair
// counts as the start of that character.
std::size_t _byteOffset(std::string_view text, std::size_t utf16) {
  std::size_t units = 0, at = text.size();
  _walk(text, [&](std::size_t i, std::size_t, std::size_t u) {
    // Example: in "a😀b", UTF-16 position 2 lies inside the emoji's pair, so 1 + 2 > 2 picks its
    // start, byte 1. Position 3 reaches "b" at byte 5. A position past the end leaves `at` at the
    // text's size.
    if (units + u > utf16) {
      at = i;
      return false;
    }
    units += u;
    return true;
  });
  return utf16 == 0 ? 0 : at;
}

// The UTF-16 position of a byte offset that starts a character.
std::size_t _utf16At(std::string_view text, std::size_t byte) { return _utf16Length(text.substr(0, byte)); }

}  // namespace

// ---- EditableTextField ----

std::shared_ptr<TextView> EditableTextField::beginEditingSession() {
  // A second call while editing hands back the same editor.
  if (editor_) return editor_;
  editor_ = std::make_shared<TextView>();
  // The weak link back to the field is what the editor's input methods check before they act.
  editor_->field_ = std::static_pointer_cast<EditableTextField>(shared_from_this());
  editor_->frame = bounds();
  editor_->setString(displayedText());
  editor_->setSelectedRange({0, editor_->length()});
  addSubview(editor_);
  return editor_;
}

void EditableTextField::endEditingSession() {
  if (!editor_) return;
  // Keeps the field alive while the delegate is told and views are moved, in case either drops its
  // last owner.
  const auto keep = shared_from_this();
  auto editor = std::move(editor_);
  // editor_ is empty before any callback, so a nested end reached through makeFirstResponder
  // returns at the guard above.
  editor_.reset();
  stringValue = editor->string();
  attributedStringValue = {};
  if (Window* w = window(); w && w->firstResponder() == editor.get()) w->makeFirstResponder(nullptr);
  // Cutting the link makes any later key or text sent to the detached editor do nothing.
  editor->field_.reset();
  editor->removeFromSuperview();
  if (auto d = delegate.lock()) d->controlTextDidEndEditing(*this);
}

bool EditableTextField::abortEditing() {
  if (!editor_) return false;
  const auto keep = shared_from_this();
  auto editor = std::move(editor_);
  editor_.reset();
  Window* w = window();
  // Focus is read before the editor is detached, and it is resigned only after the link is cut, so
  // nothing run by resigning finds a session whose text it could commit.
  const bool focused = w && w->firstResponder() == editor.get();
  editor->field_.reset();
  editor->removeFromSuperview();
  if (focused) w->makeFirstResponder(nullptr);
  return true;
}

void EditableTextField::describeAttributes(std::vector<std::string>& out) const {
  TextField::describeAttributes(out);
  if (focusRingType == FocusRingType::none) out.push_back("focusRing=none");
  if (scrollable) out.push_back("scrolls");
  if (!delegate.expired()) out.push_back("delegate");
  if (auto next = nextKeyView.lock()) out.push_back("next=" + next->debugName());
}

// ---- TextView ----

void TextView::setString(std::string text) {
  text_ = std::move(text);
  // The caret goes to the end with nothing selected.
  selection_ = {length(), 0};
}

std::size_t TextView::length() const { return _utf16Length(text_); }

void TextView::setSelectedRange(TextRange range) {
  const std::size_t n = length();
  const std::size_t location = std::min(range.location, n);
  // Example: with length 5, {7, 3} becomes {5, 0} and {3, 10} becomes {3, 2}.
  selection_ = {location, std::min(range.length, n - location)};
}

void TextView::replaceSelection(std::string_view text) {
  const std::size_t from = _byteOffset(text_, selection_.location);
  const std::size_t to = _byteOffset(text_, selection_.location + selection_.length);
  text_.replace(from, to - from, text);
  // Example: "abc" with {1, 1} selected and "XY" typed becomes "aXYc", with the caret at 3, just
  // after the insert.
  selection_ = {_utf16At(text_, from + text.size()), 0};
}

void TextView::changed() {
  auto field = field_.lock();
  if (!field) return;
  // The field shows the text while it is being typed, not only when editing ends.
  field->stringValue = text_;
  field->attributedStringValue = {};
  if (auto d = field->delegate.lock()) d->controlTextDidChange(*field);
}

void TextView::insertText(std::string_view text) {
  if (field_.expired()) return;
  // The delegate told in changed() may end the editing and remove this view.
  const auto keep = shared_from_this();
  replaceSelection(text);
  changed();
}

void TextView::endEditing() {
  auto field = field_.lock();
  if (!field) return;
  if (Window* w = window(); w && w->firstResponder() == this) w->makeFirstResponder(nullptr);
  field->endEditingSession();
}

std::string TextView::commandForKey(const KeyEvent& e) {
  const bool command = e.has(Modifier::command);
  const bool control = e.has(Modifier::control);
  const bool option = e.has(Modifier::option);
  const bool shift = e.has(Modifier::shift);
  switch (e.keyCode) {
    case KeyCode::returnKey:
    case KeyCode::keypadEnter:
      // Command+Return, and Command or Control with Tab, get no command. keyDown then returns
      // false, so the key goes on as a shortcut.
      if (command) return "";
      if (control) return "insertLineBreak:";
      if (option) return "insertNewlineIgnoringFieldEditor:";
      return "insertNewline:";
    case KeyCode::tab:
      if (command || control) return "";
      if (option) return "insertTabIgnoringFieldEditor:";
      return shift ? "insertBacktab:" : "insertTab:";
    case KeyCode::escape: return "cancelOperation:";
    case KeyCode::leftArrow: return command ? "moveToLeftEndOfLine:" : "moveLeft:";
    case KeyCode::rightArrow: return command ? "moveToRightEndOfLine:" : "moveRight:";
    case KeyCode::upArrow: return command ? "moveToBeginningOfDocument:" : "moveUp:";
    case KeyCode::downArrow: return command ? "moveToEndOfDocument:" : "moveDown:";
    case KeyCode::deleteKey: return command ? "deleteToBeginningOfLine:" : "deleteBackward:";
    case KeyCode::forwardDelete: return "deleteForward:";
    case KeyCode::home: return "scrollToBeginningOfDocument:";
    case KeyCode::end: return "scrollToEndOfDocument:";
    case KeyCode::pageUp: return "scrollPageUp:";
    case KeyCode::pageDown: return "scrollPageDown:";
    default: return "";
  }
}

bool TextView::keyDown(const KeyEvent& event) {
  if (field_.expired()) return false;
  const auto keep = shared_from_this();
  const std::string command = commandForKey(event);
  if (!command.empty()) {
    // The text view takes every key it has a command for, even when the
    // command finds nothing to do; only Escape goes on up the chain.
    const bool done = doCommandBySelector(command);
    return command == "cancelOperation:" ? done : true;
  }
  // Command and Control combinations are shortcuts, not typing.
  if (event.has(Modifier::command) || event.has(Modifier::control) || event.characters.empty()) return false;
  insertText(event.characters);
  return true;
}

bool TextView::doCommandBySelector(std::string_view selector) {
  auto field = field_.lock();
  if (!field) return false;
  const auto keep = shared_from_this();
  if (auto d = field->delegate.lock(); d && d->controlTextViewDoCommandBySelector(*field, *this, selector))
    return true;
  return standardCommand(selector);
}

bool TextView::standardCommand(std::string_view s) {
  // The delegate may have ended the editing already.
  auto field = field_.lock();
  if (!field) return false;
  const std::size_t n = length();
  if (s == "insertNewline:") {
    // The action is sent while the field still holds the editor, before the editing ends.
    field->sendAction();
    endEditing();
    return true;
  }
  if (s == "insertTab:" || s == "insertBacktab:") {
    tabToNextField(*field, s == "insertBacktab:");
    return true;
  }
  if (s == "insertNewlineIgnoringFieldEditor:" || s == "insertLineBreak:") {
    insertText("\n");
    return true;
  }
  if (s == "insertTabIgnoringFieldEditor:") {
    insertText("\t");
    return true;
  }
  // The field is single-line, so moving up or to a line start goes to the start of the text.
  if (s == "moveUp:" || s == "moveToBeginningOfDocument:" || s == "moveToLeftEndOfLine:") {
    selection_ = {0, 0};
    return true;
  }
  if (s == "moveDown:" || s == "moveToEndOfDocument:" || s == "moveToRightEndOfLine:") {
    selection_ = {n, 0};
    return true;
  }
  if (s == "moveLeft:" || s == "moveRight:") {
    moveOneCharacter(s == "moveLeft:");
    return true;
  }
  if (s == "deleteBackward:" || s == "deleteForward:") {
    // With nothing selected, one character on the given side is selected first. At either end of
    // the text the move changes nothing and there is nothing to delete. Example: "a😀" with the
    // caret at 3, deleting backward, selects {1, 2} and removes the whole emoji.
    if (selection_.length == 0) {
      const std::size_t before = selection_.location;
      standardCommand(s == "deleteBackward:" ? "moveLeft:" : "moveRight:");
      const std::size_t after = selection_.location;
      selection_ = {std::min(before, after), before > after ? before - after : after - before};
      if (selection_.length == 0) return true;
    }
    replaceSelection("");
    changed();
    return true;
  }
  // cancelOperation: and the rest: not a field's business.
  return false;
}

void TextView::tabToNextField(EditableTextField& field, bool backward) {
  std::shared_ptr<View> target;
  if (!backward) {
    target = field.nextKeyView.lock();
  } else if (Window* w = window(); w && w->contentView()) {
    // The field whose next key view this one is.
    auto found = w->contentView()->findAll([&](const View& v) {
      auto* f = dynamic_cast<const EditableTextField*>(&v);
      return f && f->nextKeyView.lock().get() == &field;
    });
    if (!found.empty()) target = found.front()->shared_from_this();
  }
  // The window is read before endEditing takes the editor out of the view tree.
  Window* w = window();
  endEditing();
  if (w && target) makeFirstResponder(*w, target.get());
}

void TextView::moveOneCharacter(bool left) {
  if (selection_.length > 0) {
    // A selection collapses to its left or right edge without moving further.
    selection_ = {left ? selection_.location : selection_.location + selection_.length, 0};
    return;
  }
  const std::size_t byte = _byteOffset(text_, selection_.location);
  std::size_t to = byte;
  if (left) {
    std::size_t previous = 0;
    // Finds the start of the last character that begins before the caret.
    _walk(text_, [&](std::size_t i, std::size_t, std::size_t) {
      if (i >= byte) return false;
      previous = i;
      return true;
    });
    to = byte == 0 ? 0 : previous;
  } else if (byte < text_.size()) {
    // Steps over the whole UTF-8 sequence, so the caret never lands inside a character.
    to = byte + std::min(_sequenceBytes(static_cast<unsigned char>(text_[byte])), text_.size() - byte);
  }
  selection_ = {_utf16At(text_, to), 0};
}

void TextView::describeAttributes(std::vector<std::string>& out) const {
  out.push_back(quotedText(text_));
  // For example "selection=3+0" for a caret at position 3.
  out.push_back("selection=" + std::to_string(selection_.location) + "+" + std::to_string(selection_.length));
  View::describeAttributes(out);
}

}  // namespace quillomark::platform
