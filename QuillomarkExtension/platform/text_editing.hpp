#pragma once
// Text fields that the user edits through a field editor, as on the
// platform: while a field is being edited, a text view (the field editor)
// lies inside it and is the window's first responder; keys become commands
// ("insertNewline:", "cancelOperation:", ...) that the field's delegate may
// take first; typing changes the text and the delegate hears of it; when
// the editing ends the text goes back to the field and the delegate hears
// that too. Focus moves with makeFirstResponder (responder.hpp).
//
// Positions and ranges in the field editor count UTF-16 code units, as the
// platform's text does.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/controls.hpp"
#include "platform/responder.hpp"

namespace quillomark::platform {

class EditableTextField;
class TextView;

// A stretch of text in UTF-16 code units (NSRange).
struct TextRange {
  std::size_t location = 0;
  std::size_t length = 0;
  bool operator==(const TextRange&) const = default;
};

class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  // A command of the field editor (its selector, "insertNewline:"); true:
  // the delegate handled it and the standard behaviour does not run.
  virtual bool controlTextViewDoCommandBySelector(EditableTextField&, TextView&, std::string_view) {
    return false;
  }
  virtual void controlTextDidChange(EditableTextField&) {}
  virtual void controlTextDidEndEditing(EditableTextField&) {}
};

enum class LineBreakMode { wordWrapping, charWrapping, clipping, truncatingHead, truncatingTail, truncatingMiddle };
enum class FocusRingType { defaultType, none, exterior };

class EditableTextField : public TextField {
 public:
  std::string className() const override { return "NSTextField"; }

  // Made as textFieldWithString: makes a field: editable, with a bezel and
  // its background.
  EditableTextField() { drawsBackground = true; }

  std::weak_ptr<TextFieldDelegate> delegate;
  std::weak_ptr<View> nextKeyView;  // where Tab goes
  FocusRingType focusRingType = FocusRingType::defaultType;
  LineBreakMode lineBreakMode = LineBreakMode::clipping;
  bool scrollable = false;  // the cell scrolls its text instead of wrapping

  // The field editor while the field is being edited.
  TextView* currentEditor() const { return editor_.get(); }

  // The editing session; makeFirstResponder starts and ends it. Ending
  // puts the text back into the field and tells the delegate.
  std::shared_ptr<TextView> beginEditingSession();
  void endEditingSession();
  // abortEditing: ends the editing without putting the field editor's text
  // back and without telling the delegate; false when nothing was edited.
  bool abortEditing();

 protected:
  void describeAttributes(std::vector<std::string>& out) const override;

 private:
  std::shared_ptr<TextView> editor_;
};

class TextView : public View, public KeyResponder {
 public:
  std::string className() const override { return "NSTextView"; }
  bool isFlipped() const override { return true; }

  const std::string& string() const { return text_; }
  // Replaces the whole text without telling anyone; the caret goes to the end.
  void setString(std::string text);
  std::size_t length() const;  // UTF-16 units
  TextRange selectedRange() const { return selection_; }
  // Clamped to the text.
  void setSelectedRange(TextRange range);

  // The field it edits, while it does.
  std::shared_ptr<EditableTextField> editedField() const { return field_.lock(); }

  // Typing: the text replaces the selection, the caret follows it, and the
  // field's delegate hears of the change.
  void insertText(std::string_view text);

  // The command a key runs, or "" for a key that types its characters.
  static std::string commandForKey(const KeyEvent& event);
  // Runs a command: the delegate first, then the standard behaviour (Return
  // and Tab end the editing, Tab moving on to the next key view; line
  // breaks and tabs that ignore the field editor are typed; the caret
  // movements; deleting). False when nothing took it.
  bool doCommandBySelector(std::string_view selector);

  bool keyDown(const KeyEvent& event) override;

 protected:
  void describeAttributes(std::vector<std::string>& out) const override;

 private:
  friend class EditableTextField;
  bool standardCommand(std::string_view selector);
  // Tab and back-tab: ends the editing and moves the focus along the key
  // view loop.
  void tabToNextField(EditableTextField& field, bool backward);
  // The caret one character left or right (a selection collapses to its
  // edge).
  void moveOneCharacter(bool left);
  void replaceSelection(std::string_view text);
  void changed();
  // Ends the editing; the first responder then is the window itself unless
  // the delegate moved it.
  void endEditing();

  std::string text_;
  TextRange selection_;
  std::weak_ptr<EditableTextField> field_;
};

}  // namespace quillomark::platform
