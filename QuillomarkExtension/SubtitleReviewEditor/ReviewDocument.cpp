/*
 * Reads review documents from disk and holds each segment with its word timings apart from its
 * other fields. readRegularFile and readRootObject load a whole document. readSegmentIdentities
 * instead streams the bytes through a SAX reader that keeps only each segment's start, end and
 * text and turns them into segment keys. makeSegment and assembleSegment convert between a JSON
 * object and a Segment. Every reader turns a thrown exception or a wrong type into an empty result
 * or a default value rather than an error.
 */
#include "SubtitleReviewEditor/ReviewDocument.hpp"

#include "core/paths.hpp"

namespace quillomark::extension::review_detail {

namespace fs = std::filesystem;

namespace {

// Collects start, end and text of each segment as the parser passes them,
// so the word timings (most of a document) never become a tree.
class IdentityReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  // One key per segment object, in document order.
  std::vector<std::string> keys;
  // Set as soon as "segments" opens a container at depth 2, even an object, which also marks the
  // document invalid.
  bool sawSegments = false;
  bool valid = true;

  bool null() override { return scalar(Json()); }
  bool boolean(bool v) override { return scalar(Json(v)); }
  bool number_integer(number_integer_t v) override { return scalar(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return scalar(Json(v)); }
  bool string(string_t& v) override { return scalar(Json(std::move(v))); }
  bool binary(binary_t&) override { return scalar(Json()); }
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  // Returning false ends the parse, so sax_parse itself reports failure.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Depth 1 is the root object, 2 the segment list, 3 a segment.
  bool open(bool object) {
    ++depth_;
    if (depth_ == 1 && !object) valid = false;
    if (depth_ == 2 && key_ == "segments") {
      if (object) valid = false;
      sawSegments = true;
      inSegments_ = !object;
    }
    if (depth_ == 3 && inSegments_) {
      if (!object) valid = false;
      segment_ = Json::object();
    }
    // Clearing the key keeps a container's key from being applied to the scalars inside it, since
    // array elements carry no key of their own.
    key_.clear();
    return valid;
  }
  // A segment's key is computed when its object closes. Closing depth 2 ends the segment list, so
  // a later array at depth 2 under another key is not read as segments.
  bool close() {
    if (depth_ == 3 && inSegments_) keys.push_back(SubtitleReviewModel::segmentKey(segment_));
    if (depth_ == 2) inSegments_ = false;
    --depth_;
    key_.clear();
    return true;
  }
  // Rejects a scalar root, a scalar "segments" and scalars listed among the segments. Only start,
  // end and text directly inside a segment are kept; deeper values pass through unrecorded.
  bool scalar(Json v) {
    if (depth_ == 0) valid = false;
    else if (depth_ == 1 && key_ == "segments") valid = false;
    else if (depth_ == 2 && inSegments_) valid = false;
    else if (depth_ == 3 && inSegments_ && (key_ == "start" || key_ == "end" || key_ == "text")) segment_[key_] = std::move(v);
    key_.clear();
    return valid;
  }

  int depth_ = 0;
  bool inSegments_ = false;
  std::string key_;
  Json segment_;
};

}  // namespace

// Moves "words" into a shared constant and leaves null under the key, so the key keeps its place
// in the object. A segment without "words" gets no word pointer, and assembleSegment then adds no
// key.
SegmentRef makeSegment(Json object) {
  auto segment = std::make_shared<Segment>();
  auto words = object.find("words");
  if (words != object.end()) {
    segment->words = std::make_shared<const Json>(std::move(*words));
    *words = nullptr;
  }
  segment->fields = std::move(object);
  return segment;
}

Json assembleSegment(const Segment& segment) {
  Json object = segment.fields;
  if (segment.words) object["words"] = *segment.words;
  return object;
}

// A float is returned as it is. An integer such as 3 becomes 3.0. A string such as "3" gives
// nothing.
std::optional<double> numberValue(const Json& value) {
  if (value.is_number_float()) return value.get<double>();
  // Unsigned first: is_number_integer() holds for both kinds.
  if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
  return std::nullopt;
}

// A missing key or a non-number gives 0; for example, "start":"1.5" reads as 0.
double numberOrZero(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? 0.0 : numberValue(*it).value_or(0.0);
}

std::string textOrEmpty(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An empty array, a non-array, or any single non-object element gives null for the whole list.
const Json* wordObjects(const Segment& segment) {
  const Json* words = segment.words.get();
  if (!words || !words->is_array() || words->empty()) return nullptr;
  for (const auto& w : *words)
    if (!w.is_object()) return nullptr;
  return words;
}

// Through the one document reader: a FIFO is refused, never waited on, and
// a file too large to be a review (a sparse file of 100 GB, say) is refused
// before anything is allocated for it.
std::optional<std::string> readRegularFile(const std::optional<fs::path>& file) {
  // No path, or any exception from the reader, gives nothing instead of an error.
  if (!file) return std::nullopt;
  try {
    return core::read_file(*file);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<Json> readRootObject(const std::optional<fs::path>& file) {
  const std::optional<std::string> bytes = readRegularFile(file);
  if (!bytes) return std::nullopt;
  try {
    Json root = core::parse_json(*bytes);
    // A root that parses to something other than an object, such as an array, falls through to
    // nothing, as does a parse exception.
    if (root.is_object()) return root;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> readSegmentIdentities(const fs::path& file) {
  const std::optional<std::string> bytes = readRegularFile(file);
  if (!bytes) return std::nullopt;
  IdentityReader reader;
  try {
    // An empty "segments" array yields an empty list. A document with no "segments" key yields
    // nothing, as does one the reader stopped as invalid.
    if (!nlohmann::json::sax_parse(*bytes, &reader) || !reader.valid || !reader.sawSegments) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return std::move(reader.keys);
}

}  // namespace quillomark::extension::review_detail
