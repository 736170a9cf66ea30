#pragma once
// JSON documents without the whole JSON library: the document type by name
// and the reading and writing functions. Headers include this; a source file
// that builds or walks documents includes core/json.hpp.
//
// Documents are read into an order-keeping tree (key order and int versus
// float are kept) and written in the exact text forms the tools' documents
// use.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quillomark::core {

using Json = nlohmann::ordered_json;

// Raised when a file cannot be read (a missing one included) or is not
// valid JSON; what() says which. Something there that is not a regular file
// is InputRefused (core/file_checks.hpp).
struct JsonReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A document holds NaN or an infinity, which no reader of ours accepts.
struct JsonWriteError : std::runtime_error {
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
Json read_json_file(const std::filesystem::path& p);  // throws JsonReadError, InputRefused

// Floats take the shortest round-trip form with a fraction (30.0, 1e-05),
// integers stay integers. NaN and infinities are refused (JsonWriteError):
// no document may carry them.
std::string dump_json(const Json& value, const JsonWriteOptions& opts = {});

// Atomic: a temporary file beside `p`, then a rename over it (never over a
// device, FIFO or folder, nor over one of `inputs`: OutputRefused), as
// write_file_atomic (core/atomic_output.hpp) does.
void write_json_file(const std::filesystem::path& p, const Json& value, const JsonWriteOptions& opts = {},
                     const std::vector<std::filesystem::path>& inputs = {});

}  // namespace quillomark::core
