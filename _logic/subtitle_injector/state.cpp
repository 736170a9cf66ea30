/*
 * Builds an injection's state from the caller's settings and template cache, and formats the
 * diagnostic lines and Python-style list displays the injector's messages use.
 */
#include "subtitle_injector/state.hpp"

#include "core/log.hpp"
#include "core/quoted_text.hpp"
#include "core/text.hpp"

namespace quillomark::subtitle_injector {

// Each setting is copied into a member, so later changes to the settings object do not reach this
// state; only the template cache is held by reference and must outlive the state.
InjectorState::InjectorState(TemplateCache& templates_in, const InjectionSettings& settings)
    : SUBTITLE_NAME_FORMAT(settings.name_format),
      log(settings.log),
      template_locations(settings.template_locations),
      keeps_title(settings.keeps_title),
      source_held_titles(settings.source_held_titles),
      templates(templates_in) {}

void log_line(const InjectorState& st, std::string_view tag, std::string_view msg) {
  core::write_line(st.log, tag, msg);
}

std::string py_list(const std::vector<std::optional<std::string>>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += items[i] ? core::quoted_text(*items[i]) : std::string("None");
  }
  out += "]";
  return out;
}

std::string py_list(const std::vector<std::string>& items) {
  // Lifts each text into an optional so both overloads share one formatter; none of these items
  // can print as None.
  std::vector<std::optional<std::string>> opt(items.begin(), items.end());
  return py_list(opt);
}

}  // namespace quillomark::subtitle_injector
