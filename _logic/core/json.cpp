/*
 * Reads JSON text into an order-keeping tree and writes trees back in this tool's own text forms.
 * parse_json first scans the raw text for nesting depth, then hands it to the library and turns
 * the library's errors into JsonReadError with control characters escaped. read_json_file reads
 * the bytes before parsing and lets InputRefused pass unchanged. Writing does not use the
 * library's dump: a recursive writer here builds the text, dump_json returns it, and
 * write_json_file passes it to write_file_atomic.
 */
#include "core/json.hpp"

#include <cmath>
#include <cstdio>
#include <string>

#include "core/escape_controls.hpp"
#include "core/file_checks.hpp"
#include "core/numbers.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"

namespace quillomark::core {

namespace {

// Far deeper than any document of ours; the tree's copies and comparisons
// recurse, so absurd nesting would otherwise exhaust the stack.
constexpr int MAX_JSON_DEPTH = 1000;

// Only brackets outside strings count, and a backslash inside a string skips the next character,
// so an escaped quote does not end the string: in ["a\"[", 1] the inner bracket is never counted
// and depth peaks at 1. Stray closers only push depth down; the parser reports that syntax error
// itself.
void _check_depth(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Throws on the 1001st open bracket, before the library builds any tree.
      if (++depth > MAX_JSON_DEPTH)
        throw JsonReadError("JSON nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels");
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
}

}  // namespace

Json parse_json(std::string_view text) {
  _check_depth(text);
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    // The library's message quotes the text it last read ("last read:
    // '...'"), raw: a byte of a character cut short, a C1 control or a
    // direction control there would reach a status line as it is.
    throw JsonReadError(escape_controls(e.what()));
  }
}

Json read_json_file(const std::filesystem::path& p) {
  std::string text;
  try {
    text = read_file(p);
  } catch (const InputRefused&) {
    throw;  // the caller says what the input is
  } catch (const std::exception& e) {
    // Other read failures, a missing file among them, become JsonReadError with the same message.
    throw JsonReadError(e.what());
  }
  return parse_json(text);
}

namespace {

void _append_hex4(std::string& out, unsigned v) {
  char buf[8];
  // The mask keeps the escape at exactly six characters; callers pass only values below 0x10000.
  std::snprintf(buf, sizeof buf, "\\u%04x", v & 0xFFFFu);
  out += buf;
}

void _write_string(std::string& out, const std::string& s, bool ensure_ascii) {
  out.push_back('"');
  if (!ensure_ascii) {
    for (unsigned char c : s) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          if (c < 0x20) _append_hex4(out, c);
          else out.push_back(static_cast<char>(c));
      }
    }
  } else {
    // Works on decoded code points, so everything outside printable ASCII is escaped.
    for (char32_t cp : to_u32(s)) {
      switch (cp) {
        case U'"': out += "\\\""; break;
        case U'\\': out += "\\\\"; break;
        case U'\n': out += "\\n"; break;
        case U'\r': out += "\\r"; break;
        case U'\t': out += "\\t"; break;
        case U'\b': out += "\\b"; break;
        case U'\f': out += "\\f"; break;
        default:
          if (cp < 0x20 || cp > 0x7E) {
            if (cp >= 0x10000) {
              char32_t v = cp - 0x10000;
              _append_hex4(out, 0xD800 + (v >> 10));
              _append_hex4(out, 0xDC00 + (v & 0x3FF));
            } else {
              _append_hex4(out, cp);
            }
          } else {
            out.push_back(static_cast<char>(cp));
          }
      }
    }
  }
  out.push_back('"');
}

void _write_float(std::string& out, double d) {
  // The writer is the last guard: whatever let a NaN or an infinity through,
  // it never reaches a file.
  if (!std::isfinite(d)) throw JsonWriteError("a document value is not a finite number (" + format_float(d) + ")");
  out += format_float(d);
}

// depth is the nesting level and is used only for pretty indentation.
void _write(std::string& out, const Json& v, const JsonWriteOptions& o, int depth) {
  const bool pretty = o.style == JsonStyle::pretty;
  auto newline = [&](int d) {
    out.push_back('\n');
    out.append(static_cast<size_t>(d * o.indent), ' ');
  };
  switch (v.type()) {
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
    case Json::value_t::number_float: _write_float(out, v.get<double>()); break;
    case Json::value_t::string: _write_string(out, v.get_ref<const std::string&>(), o.ensure_ascii); break;
    case Json::value_t::array: {
      // An empty container is always written as [] or {}, with no line break, even in pretty form.
      if (v.empty()) { out += "[]"; break; }
      out.push_back('[');
      bool first = true;
      for (const auto& item : v) {
        // In pretty form a bare comma ends the line before the next item's newline; in one-line
        // form ", " separates items.
        if (!first) out += pretty ? "," : ", ";
        first = false;
        if (pretty) newline(depth + 1);
        _write(out, item, o, depth + 1);
      }
      if (pretty) newline(depth);
      out.push_back(']');
      break;
    }
    case Json::value_t::object: {
      if (v.empty()) { out += "{}"; break; }
      out.push_back('{');
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += pretty ? "," : ", ";
        first = false;
        if (pretty) newline(depth + 1);
        _write_string(out, it.key(), o.ensure_ascii);
        out += ": ";
        _write(out, it.value(), o, depth + 1);
      }
      if (pretty) newline(depth);
      out.push_back('}');
      break;
    }
    // These types have no JSON text form, so they are written as null.
    case Json::value_t::binary:
    case Json::value_t::discarded: out += "null"; break;
  }
}

}  // namespace

std::string dump_json(const Json& value, const JsonWriteOptions& opts) {
  std::string out;
  _write(out, value, opts, 0);
  if (opts.trailing_newline) out.push_back('\n');
  return out;
}

void write_json_file(const std::filesystem::path& p, const Json& value, const JsonWriteOptions& opts,
                     const std::vector<std::filesystem::path>& inputs) {
  write_file_atomic(p, dump_json(value, opts), inputs);
}

}  // namespace quillomark::core
