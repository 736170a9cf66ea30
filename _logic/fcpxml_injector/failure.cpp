#include "fcpxml_injector/failure.hpp"

#include "core/escape_controls.hpp"
#include "core/failure_mapping.hpp"
#include "core/time_refusal.hpp"

namespace quillomark::fcpxml_injector {

std::optional<InjectorError> unreadable_time_error(const std::filesystem::path& source, const std::exception& failure) {
  if (auto refusal = core::time_refusal_of(source, failure)) return InjectorError(*refusal);
  return std::nullopt;
}

InjectorError InjectorError::of_lines(const std::string& message) {
  std::string text;
  std::size_t from = 0;
  for (std::size_t end = message.find('\n'); end != std::string::npos; end = message.find('\n', from)) {
    text += core::escape_controls(std::string_view(message).substr(from, end - from)) + "\n";
    from = end + 1;
  }
  return {Escaped{}, text + core::escape_controls(std::string_view(message).substr(from))};
}

core::Failure to_failure(std::exception_ptr thrown) {
  auto own_kind = [](const std::exception& e) -> std::optional<core::Failure> {
    if (core::is_one_of<InjectorError, ReportedViolation>(e)) return std::nullopt;  // passes as it is
    // Outside the handlers the helper expects it from: not a wire line.
    if (core::is_one_of<ConstraintViolation>(e))
      return core::Failure("[error] ", "예기치 않은 실패 (ConstraintViolation): " + core::escape_controls(e.what()), 1);
    // A failure of a library the injector links (the splitter's, the title
    // injector's, the XML reader's) carries that tool's tag and exit code,
    // not this tool's; its message may quote the input, as what the rest
    // throw may (core::failure_of escapes theirs).
    if (core::is_one_of<core::Failure>(e))
      return core::Failure("[error] ", "예기치 않은 실패: " + core::escape_controls(e.what()), 1);
    return std::nullopt;
  };
  auto other = [](const std::string& message) { return core::Failure("[error] ", "예기치 않은 실패: " + message, 1); };
  return core::failure_of(thrown, own_kind, other, core::Failure("[error] ", "예기치 않은 실패", 1));
}

}  // namespace quillomark::fcpxml_injector
