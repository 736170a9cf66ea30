#include <gtest/gtest.h>

#include "core/json.hpp"
#include "testkit.hpp"

using namespace quillomark::core;
using quillomark::testkit::TempDir;

TEST(JsonWriter, PrettyFormKeepsOrderTypesAndUnicode) {
  Json doc = Json::object();
  doc["b"] = "음성 1.0초";
  doc["a"] = 0;
  doc["ratio"] = 0.0;
  doc["list"] = Json::array();
  doc["obj"] = Json::object();
  doc["nested"] = Json::array({1, 2.5, "x\"\n"});
  EXPECT_EQ(dump_json(doc),
            "{\n"
            "  \"b\": \"음성 1.0초\",\n"
            "  \"a\": 0,\n"
            "  \"ratio\": 0.0,\n"
            "  \"list\": [],\n"
            "  \"obj\": {},\n"
            "  \"nested\": [\n"
            "    1,\n"
            "    2.5,\n"
            "    \"x\\\"\\n\"\n"
            "  ]\n"
            "}");
}

TEST(JsonWriter, OneLineFormAndAsciiEscaping) {
  Json doc = parse_json(R"({"k": [1, 1e-05, true, null], "t": "가\u0001😀"})");
  EXPECT_EQ(dump_json(doc, {.style = JsonStyle::one_line}),
            "{\"k\": [1, 1e-05, true, null], \"t\": \"가\\u0001😀\"}");
  EXPECT_EQ(dump_json(doc, {.style = JsonStyle::one_line, .ensure_ascii = true}),
            "{\"k\": [1, 1e-05, true, null], \"t\": \"\\uac00\\u0001\\ud83d\\ude00\"}");
  EXPECT_EQ(dump_json(Json(3.0), {.trailing_newline = true}), "3.0\n");
}

TEST(JsonFiles, AtomicWriteReplacesAndReadErrorsAreTyped) {
  TempDir dir;
  auto p = dir / "doc.json";
  write_json_file(p, Json{{"x", 1}});
  write_json_file(p, Json{{"x", 2}});
  EXPECT_EQ(read_json_file(p)["x"], 2);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary left
  EXPECT_THROW(read_json_file(dir / "missing.json"), JsonReadError);
  quillomark::testkit::write_text(dir / "bad.json", "{\"x\": ");
  EXPECT_THROW(read_json_file(dir / "bad.json"), JsonReadError);
  // A folder that does not exist: the write fails and nothing is created.
  EXPECT_THROW(write_json_file(dir / "no" / "doc.json", Json{}), std::runtime_error);
}

TEST(JsonReader, AbsurdNestingIsAReadErrorNotACrash) {
  // A nested value followed by a sibling key makes the tree copy it
  // recursively; such input must be refused before that.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  EXPECT_THROW(parse_json("{\"a\": " + deep + ", \"b\": 1}"), JsonReadError);
  // Brackets inside strings do not count, escaped quotes included.
  const std::string text = "{\"s\": \"\\\"" + std::string(5000, '[') + "\"}";
  EXPECT_EQ(parse_json(text)["s"].get<std::string>().size(), 5001u);
  EXPECT_NO_THROW(parse_json(std::string(500, '[') + std::string(500, ']')));
}
