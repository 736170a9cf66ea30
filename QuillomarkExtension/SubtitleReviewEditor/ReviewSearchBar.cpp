/*
 * Holds the editor's search state: the matches of the search text in `searchMatches_`, and the
 * index of the current match in `searchCursor_`, which is -1 when there is none. Typing in the
 * search field calls `refresh`, which asks the model's `findMatches`. `step` moves the cursor, and
 * `showCurrentMatch` selects, centres and seeks to the current match's row. When the table draws a
 * row, it asks `highlightedText` for the row's text with its matches marked. Replacing goes
 * through the model and then `saveEdited` and the count label. The bar counts as closed while its
 * height constraint is 0, and `toggle` switches it between 0 and `OPEN_HEIGHT`.
 */
#include "SubtitleReviewEditor/ReviewSearchBar.hpp"

#include <algorithm>

#include "SubtitleReviewEditor/ReviewEditorWidgets.hpp"
#include "SubtitleReviewEditor/ReviewText.hpp"
#include "SubtitleReviewEditor/SearchCursor.hpp"
#include "SubtitleReviewEditor/SubtitleReviewEditorView.hpp"
#include "platform/format.hpp"
#include "platform/stack_view.hpp"

namespace quillomark::extension {

using namespace platform;
using Editor = SubtitleReviewEditorView;

namespace {

// The colour of match text; the current match turns this into its background, with black text.
const Color MATCH_COLOR = Color::rgb(1.0, 0.85, 0.4, 1);
// The open bar's height.
constexpr double OPEN_HEIGHT = 40;

}  // namespace

void ReviewSearchBar::build() {
  searchBar_->wantsLayer = true;
  searchBar_->layer.masksToBounds = true;
  searchBar_->layer.backgroundColor = Color::rgb(0.08, 0.09, 0.13, 1);
  reviewSeparatorLine(*searchBar_);

  // Both fields report to the editor itself, held weakly, so the fields do not keep the editor
  // alive.
  const std::weak_ptr<TextFieldDelegate> delegate = std::static_pointer_cast<Editor>(editor_.shared_from_this());
  searchField_->placeholderString = editor_.localized("ext.subtitleReview.search.placeholder", "검색");
  searchField_->font = Font::system(12);
  searchField_->delegate = delegate;
  searchField_->identifier = "searchField";
  matchLabel_->font = Font::monospacedDigitSystem(11);
  matchLabel_->textColor = Color::secondaryLabelColor();
  replaceField_->placeholderString = editor_.localized("ext.subtitleReview.replace.placeholder", "바꿀 내용");
  replaceField_->font = Font::system(12);
  replaceField_->identifier = "replaceField";
  replaceField_->delegate = delegate;
  auto replace =
      reviewPushButton(editor_.localized("ext.subtitleReview.replace.one", "바꾸기"), ControlSize::small, std::nullopt);
  replace->setAction("replaceOne", editor_.action(&Editor::replaceOne));
  auto replaceAllButton = reviewPushButton(editor_.localized("ext.subtitleReview.replace.all", "모두 바꾸기"),
                                           ControlSize::small, std::nullopt);
  replaceAllButton->setAction("replaceAllClicked", editor_.action(&Editor::replaceAllClicked));
  // Tab and Shift-Tab move only between the two fields, in a loop.
  searchField_->nextKeyView = replaceField_;
  replaceField_->nextKeyView = searchField_;

  auto stack = StackView::horizontal(8);
  stack->translatesAutoresizingMaskIntoConstraints = false;
  for (const auto& v : std::vector<std::shared_ptr<View>>{searchField_, matchLabel_, replaceField_, replace,
                                                          replaceAllButton, std::make_shared<View>()})
    stack->addArrangedSubview(v);
  searchBar_->addSubview(stack);
}

ConstraintRef ReviewSearchBar::makeHeightConstraint() {
  searchBarHeight_ = searchBar_->heightAnchor().equalToConstant(0);
  return searchBarHeight_;
}

// The bar is closed until `makeHeightConstraint` has run, and while the constraint's constant is
// 0.
bool ReviewSearchBar::isOpen() const { return searchBarHeight_ && searchBarHeight_->constant > 0; }

void ReviewSearchBar::toggle() {
  // Before the height constraint exists, the bar cannot open, so `toggle` only puts focus in the
  // search field.
  if (!searchBarHeight_) {
    editor_.focus(searchField_.get());
    return;
  }
  const bool wasOpen = searchBarHeight_->constant > 0;
  searchBarHeight_->constant = wasOpen ? 0 : OPEN_HEIGHT;
  // Closing drops the matches and the cursor, then reloads the table so that no row keeps a
  // highlight, and gives focus back to the table.
  if (wasOpen) {
    searchMatches_.clear();
    searchCursor_ = -1;
    matchLabel_->stringValue = "";
    editor_.tableView()->reloadData();
    editor_.focus(editor_.tableView().get());
  } else {
    editor_.focus(searchField_.get());
  }
}

// `refreshedSearchCursor` works out the new cursor from the old one and the new match count. A
// jump happens only when there is a current match.
void ReviewSearchBar::refresh(bool keep, bool jump) {
  searchMatches_ = editor_.model()->findMatches(searchField_->stringValue);
  searchCursor_ = refreshedSearchCursor(searchCursor_, searchMatches_.size(), keep);
  updateMatchLabel();
  editor_.tableView()->reloadData();
  if (jump && searchCursor_ >= 0) showCurrentMatch();
}

// With no matches there is nothing to step to, so the key only beeps.
void ReviewSearchBar::step(std::int64_t delta) {
  if (searchMatches_.empty()) {
    editor_.beep();
    return;
  }
  searchCursor_ = steppedSearchCursor(searchCursor_, searchMatches_.size(), delta);
  updateMatchLabel();
  showCurrentMatch();
}

void ReviewSearchBar::updateMatchLabel() {
  matchLabel_->stringValue = searchMatchLabel(searchCursor_, searchMatches_.size(), searchField_->stringValue.empty());
}

// The cursor is checked against the list, and the row against the model, before anything is
// selected or seeked.
void ReviewSearchBar::showCurrentMatch() {
  if (searchCursor_ < 0 || static_cast<std::size_t>(searchCursor_) >= searchMatches_.size()) return;
  const std::int64_t row = searchMatches_[static_cast<std::size_t>(searchCursor_)].row;
  if (!editor_.isRow(row)) return;
  editor_.selectRow(row);
  editor_.centerRow(row);
  editor_.seekPlayerExactly(editor_.model()->rows()[static_cast<std::size_t>(row)].start);
  editor_.tableView()->reloadData();
}

// Converts each match's UTF-16 range of this row into byte offsets, through the `utf16At` and
// `byteAt` tables of `FoldedText`. The text is then cut into plain runs and match runs. For
// example, "xabc" with a match at unit 1 of length 3 gives a plain "x" and a match "abc". If that
// match is the current one, it is drawn black on `MATCH_COLOR`.
std::optional<AttributedString> ReviewSearchBar::highlightedText(std::int64_t row, const std::string& text) const {
  // Indices into `searchMatches_`, kept in list order, so each one can be compared with
  // `searchCursor_`.
  std::vector<std::size_t> mine;
  for (std::size_t i = 0; i < searchMatches_.size(); ++i)
    if (searchMatches_[i].row == row) mine.push_back(i);
  if (mine.empty()) return std::nullopt;

  const Font font = Font::system(13);
  const FoldedText offsets(text);
  // A unit that is not the start of a code point, or that lies past the end of the text, has no
  // byte offset.
  auto byteAt = [&](std::size_t unit) -> std::optional<std::size_t> {
    auto it = std::lower_bound(offsets.utf16At.begin(), offsets.utf16At.end(), unit);
    if (it == offsets.utf16At.end() || *it != unit) return std::nullopt;
    return offsets.byteAt[static_cast<std::size_t>(it - offsets.utf16At.begin())];
  };

  AttributedString out;
  std::size_t written = 0;  // bytes of `text` already in runs
  auto plain = [&](std::size_t upTo) {
    if (upTo > written) out.runs.push_back(TextRun{text.substr(written, upTo - written), font, REVIEW_WHITE, {}});
    // `written` never moves back, so text is never placed in two runs.
    written = std::max(written, upTo);
  };
  for (std::size_t i : mine) {
    const auto& m = searchMatches_[i];
    const auto from = byteAt(m.range.location);
    const auto to = byteAt(m.range.location + m.range.length);
    // A match that overlaps an earlier one, or that is empty, is skipped as well.
    if (!from || !to || *from < written || *to <= *from) continue;  // outside the text, or stale
    plain(*from);
    TextRun run{text.substr(*from, *to - *from), font, MATCH_COLOR, {}};
    if (static_cast<std::int64_t>(i) == searchCursor_) {
      run.color = Color::named(SystemColor::black);
      run.backgroundColor = MATCH_COLOR;
    }
    out.runs.push_back(std::move(run));
    written = *to;
  }
  plain(text.size());
  return out;
}

void ReviewSearchBar::replaceOne() {
  // With no current match, Replace first finds the matches and takes the first one.
  if (searchCursor_ == -1) refresh(false, true);
  if (searchCursor_ < 0 || static_cast<std::size_t>(searchCursor_) >= searchMatches_.size()) {
    editor_.beep();
    return;
  }
  // Copied, because `searchMatches_` is replaced below.
  const SubtitleReviewModel::SearchMatch current = searchMatches_[static_cast<std::size_t>(searchCursor_)];
  const std::string replacement = replaceField_->stringValue;
  // The model refuses a range that no longer fits the row's text. The user hears a beep, and the
  // matches are left as they were.
  if (!editor_.model()->replaceMatch(current.row, current.range, replacement)) {
    editor_.beep();
    return;
  }
  editor_.saveEdited();
  editor_.refreshCountLabel();
  searchMatches_ = editor_.model()->findMatches(searchField_->stringValue);
  // The cursor is placed from the replaced row, the old start and the UTF-16 length of the
  // replacement, so that it can move past the new text.
  searchCursor_ =
      searchCursorAfterReplace(searchMatches_, current.row, current.range.location, utf16Length(replacement));
  updateMatchLabel();
  editor_.tableView()->reloadData();
  if (searchCursor_ >= 0) showCurrentMatch();
}

void ReviewSearchBar::replaceAll() {
  // The result counts the rows that changed, not the single replacements; 0 means the document was
  // left alone.
  const std::int64_t n = editor_.model()->replaceAll(searchField_->stringValue, replaceField_->stringValue);
  if (n < 1) {
    editor_.beep();
    return;
  }
  editor_.saveEdited();
  editor_.refreshCountLabel();
  // Finds again without keeping the cursor, then jumps to the first match that is left, if any.
  refresh(false, true);
  editor_.showNotice(
      formatString(editor_.localized("ext.subtitleReview.replacedNotice", "%d개 자막에서 바꿈 (⌘Z 로 복구)"), {n}));
}

// Return in the search field steps to the next match, or the previous one with Shift; in the
// replace field it replaces one. ⌥Return or a line break replaces all from the replace field. The
// search field returns false for it, which leaves the command unhandled here. Esc closes the bar.
// The arrow and line-end moves step through the matches. Any other selector returns false;
// `nullopt` means the field belongs to neither of the bar's two fields.
std::optional<bool> ReviewSearchBar::fieldCommand(const EditableTextField& field, std::string_view selector) {
  const bool search = field.identifier == "searchField";
  if (!search && field.identifier != "replaceField") return std::nullopt;
  if (selector == "insertNewline:") {
    if (!search) {
      replaceOne();
      return true;
    }
    // Refreshing with `keep` lets repeated Returns go on from the current match instead of
    // starting over.
    refresh(true, true);
    step(editor_.services_.application.currentEventHasShift() ? -1 : 1);
    return true;
  }
  if (selector == "insertNewlineIgnoringFieldEditor:" || selector == "insertLineBreak:") {
    if (search) return false;
    replaceAll();
    return true;
  }
  if (selector == "cancelOperation:") {
    toggle();
    return true;
  }
  const bool down = selector == "moveDown:" || selector == "moveToRightEndOfLine:";
  const bool up = selector == "moveUp:" || selector == "moveToLeftEndOfLine:";
  if (!down && !up) return false;
  step(down ? 1 : -1);
  return true;
}

// A changed search text starts again from the first match.
bool ReviewSearchBar::fieldDidChange(const EditableTextField& field) {
  if (field.identifier != "searchField") return false;
  refresh(false, true);
  return true;
}

bool ReviewSearchBar::fieldDidEndEditing(const EditableTextField& field) {
  if (field.identifier != "searchField") return false;
  // Closing the bar ends the field's editing too; a closed bar keeps no
  // matches.
  if (isOpen()) refresh(true, true);
  return true;
}

}  // namespace quillomark::extension
