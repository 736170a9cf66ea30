#include "subtitle_injector/state.hpp"

#include <unicode/uchar.h>

#include <cstdio>

#include "core/log.hpp"
#include "core/text.hpp"

namespace quillomark::subtitle_injector {

namespace {

// Python's str.isprintable for one character: everything except the
// "Other" and "Separator" categories, the plain space excepted.
bool _printable(char32_t cp) {
  if (cp == U' ') return true;
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

}  // namespace

InjectorState::InjectorState(TemplateCache& templates_in, const InjectionSettings& settings)
    : SUBTITLE_NAME_FORMAT(settings.name_format), log(settings.log), templates(templates_in) {}

void log_line(const InjectorState& st, std::string_view tag, std::string_view msg) {
  core::write_line(st.log, tag, msg);
}

std::string py_repr(std::string_view text) {
  const std::u32string cps = core::to_u32(text);
  const bool has_single = cps.find(U'\'') != std::u32string::npos;
  const bool has_double = cps.find(U'"') != std::u32string::npos;
  const char32_t quote = (has_single && !has_double) ? U'"' : U'\'';
  std::string out(1, static_cast<char>(quote));
  char buf[16];
  for (char32_t cp : cps) {
    if (cp == quote || cp == U'\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp == U'\t') {
      out += "\\t";
    } else if (cp == U'\n') {
      out += "\\n";
    } else if (cp == U'\r') {
      out += "\\r";
    } else if (!_printable(cp)) {
      if (cp < 0x100)
        std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
      else if (cp < 0x10000)
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
      else
        std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(cp));
      out += buf;
    } else {
      out += core::to_utf8(cp);
    }
  }
  out += static_cast<char>(quote);
  return out;
}

std::string py_list(const std::vector<std::optional<std::string>>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += items[i] ? py_repr(*items[i]) : std::string("None");
  }
  out += "]";
  return out;
}

std::string py_list(const std::vector<std::string>& items) {
  std::vector<std::optional<std::string>> opt(items.begin(), items.end());
  return py_list(opt);
}

}  // namespace quillomark::subtitle_injector
