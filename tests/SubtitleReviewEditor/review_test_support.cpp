/*
 * Builds review documents as JSON objects, each a "segments" array of start, end, text and
 * optional words, writes them as dumped JSON into a ReviewFolder's temporary directory, and loads
 * the review and edited paths back through SubtitleReviewModel::loadReview with the folder's
 * bundle. LoadedReview writes and loads in its constructor, so a test only has to check model
 * before using it.
 */
#include "review_test_support.hpp"

#include <gtest/gtest.h>

namespace quillomark::review_tests {

Json segment(double start, double end, const std::string& text) {
  Json s = Json::object();
  s["start"] = start;
  s["end"] = end;
  s["text"] = text;
  return s;
}

Json segment(double start, double end, const std::string& text, Json words) {
  Json s = segment(start, end, text);
  s["words"] = std::move(words);
  return s;
}

Json word(const std::string& text, double start, double end) {
  Json w = Json::object();
  w["word"] = text;
  w["start"] = start;
  w["end"] = end;
  return w;
}

Json reviewOf(std::initializer_list<Json> segments) {
  Json doc = Json::object();
  doc["segments"] = Json::array();
  for (const auto& s : segments) doc["segments"].push_back(s);
  return doc;
}

void ReviewFolder::writeReview(const Json& doc) const { testkit::write_text(review(), doc.dump()); }
void ReviewFolder::writeEdited(const Json& doc) const { testkit::write_text(edited(), doc.dump()); }

std::unique_ptr<SubtitleReviewModel> ReviewFolder::load() const {
  return SubtitleReviewModel::loadReview(review(), edited(), bundle);
}

Json ReviewFolder::savedEdited() const { return core::parse_json(testkit::read_text(edited())); }

LoadedReview::LoadedReview(const Json& doc, platform::Bundle b) {
  bundle = std::move(b);
  writeReview(doc);
  model = load();
  // A failed load is recorded without ending the test, leaving model null for the test's own
  // ASSERT_TRUE to stop it.
  if (!model) ADD_FAILURE() << "the review document did not load";
}

}  // namespace quillomark::review_tests
