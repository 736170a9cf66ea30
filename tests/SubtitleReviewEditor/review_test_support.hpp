#pragma once
// Review documents written into a fresh folder and loaded into a model.
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include "SubtitleReviewEditor/SubtitleReviewModel.hpp"
#include "core/json.hpp"
#include "platform/bundle.hpp"
#include "testkit.hpp"

namespace quillomark::review_tests {

namespace fs = std::filesystem;
using core::Json;
using extension::SubtitleReviewModel;

// {"start", "end", "text"} and, when given, "words".
Json segment(double start, double end, const std::string& text);
Json segment(double start, double end, const std::string& text, Json words);
Json word(const std::string& text, double start, double end);
Json reviewOf(std::initializer_list<Json> segments);

struct ReviewFolder {
  testkit::TempDir dir;
  platform::Bundle bundle;

  fs::path review() const { return dir / "subtitle_review.json"; }
  fs::path edited() const { return dir / "subtitle_review_edited.json"; }
  void writeReview(const Json& doc) const;
  void writeEdited(const Json& doc) const;
  std::unique_ptr<SubtitleReviewModel> load() const;
  // The edited copy as the model saved it.
  Json savedEdited() const;
};

// A model over `doc` (as subtitle_review.json), in its own folder.
struct LoadedReview : ReviewFolder {
  std::unique_ptr<SubtitleReviewModel> model;
  explicit LoadedReview(const Json& doc, platform::Bundle b = {});
  SubtitleReviewModel& operator*() const { return *model; }
  SubtitleReviewModel* operator->() const { return model.get(); }
  std::string text(std::size_t row) const { return model->rows().at(row).text; }
};

}  // namespace quillomark::review_tests
