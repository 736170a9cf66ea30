#pragma once
// The editor's search and replace: a bar folded away until ⌘F, the
// matches of the search text over the rows with a current one, the
// highlighting of matches in the rows' texts, and replacing one match or
// all of them. Its fields' Return, ⌥Return, Esc and arrows are handled
// here; everything it changes in the document goes through the model and
// is saved and counted like any other edit.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SubtitleReviewEditor/SubtitleReviewModel.hpp"
#include "platform/controls.hpp"
#include "platform/text_editing.hpp"

namespace quillomark::extension {

class SubtitleReviewEditorView;

class ReviewSearchBar {
 public:
  explicit ReviewSearchBar(SubtitleReviewEditorView& editor) : editor_(editor) {}

  // Builds the bar (its fields report to the editor as their delegate).
  void build();
  const std::shared_ptr<platform::View>& bar() const { return searchBar_; }
  // The bar's height constraint, folded at first; the editor activates it.
  platform::ConstraintRef makeHeightConstraint();
  // The two fields, for the editor's layout.
  platform::EditableTextField& searchText() const { return *searchField_; }
  platform::EditableTextField& replaceText() const { return *replaceField_; }

  bool isOpen() const;
  void toggle();
  // Finds the matches again; `keep` keeps the current match where it can,
  // `jump` shows it.
  void refresh(bool keep, bool jump);
  void step(std::int64_t delta);
  void replaceOne();
  void replaceAll();
  // A row's text with its matches marked, or nothing without matches.
  std::optional<platform::AttributedString> highlightedText(std::int64_t row, const std::string& text) const;

  // The field editor's commands and notices for the search or replace
  // field; nothing when the field is not one of them.
  std::optional<bool> fieldCommand(const platform::EditableTextField& field, std::string_view selector);
  bool fieldDidChange(const platform::EditableTextField& field);
  bool fieldDidEndEditing(const platform::EditableTextField& field);

 private:
  friend struct ReviewEditorTestAccess;
  void updateMatchLabel();
  void showCurrentMatch();

  SubtitleReviewEditorView& editor_;
  const std::shared_ptr<platform::View> searchBar_ = std::make_shared<platform::View>();
  platform::ConstraintRef searchBarHeight_;
  const std::shared_ptr<platform::EditableTextField> searchField_ = std::make_shared<platform::EditableTextField>();
  const std::shared_ptr<platform::EditableTextField> replaceField_ = std::make_shared<platform::EditableTextField>();
  const std::shared_ptr<platform::TextField> matchLabel_ = platform::TextField::label("");
  std::vector<SubtitleReviewModel::SearchMatch> searchMatches_;
  std::int64_t searchCursor_ = -1;
};

}  // namespace quillomark::extension
