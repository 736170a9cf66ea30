#pragma once
// JSON documents: read into an order-keeping tree, written in the exact text
// forms the tools' documents use.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillomark::core {

using Json = nlohmann::ordered_json;

// Raised when a file cannot be read or is not valid JSON; what() says which.
struct JsonReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class JsonStyle {
  pretty,   // two-space indentation, each key and item on its own line
  one_line  // ", " between items and ": " between key and value
};

struct JsonWriteOptions {
  JsonStyle style = JsonStyle::pretty;
  int indent = 2;
  bool ensure_ascii = false;      // escape non-ASCII as \uXXXX
  bool trailing_newline = false;  // line feed after the closing brace
};

Json parse_json(std::string_view text);               // throws JsonReadError
Json read_json_file(const std::filesystem::path& p);  // throws JsonReadError

// Floats take the shortest round-trip form with a fraction (30.0, 1e-05),
// integers stay integers; NaN and infinities are written as NaN, Infinity,
// -Infinity the way the documents' readers accept them.
std::string dump_json(const Json& value, const JsonWriteOptions& opts = {});

// Atomic: a temporary file beside `p`, then a rename over it.
void write_json_file(const std::filesystem::path& p, const Json& value,
                     const JsonWriteOptions& opts = {});

}  // namespace quillomark::core
