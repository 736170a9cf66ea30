#include "fcpxml_injector/failure.hpp"

#include "core/failure_mapping.hpp"
namespace quillomark::fcpxml_injector {

core::Failure to_failure(std::exception_ptr thrown) {
  auto own_kind = [](const std::exception& e) -> std::optional<core::Failure> {
    if (core::is_one_of<InjectorError, ReportedViolation>(e)) return std::nullopt;  // passes as it is
    // Outside the handlers the helper expects it from: not a wire line.
    if (core::is_one_of<ConstraintViolation>(e))
      return core::Failure("[error] ", std::string("예기치 않은 실패 (ConstraintViolation): ") + e.what(), 1);
    // A failure of a library the injector links (the splitter's, the title
    // injector's) carries that tool's tag and exit code, not this tool's.
    if (core::is_one_of<core::Failure>(e))
      return core::Failure("[error] ", std::string("예기치 않은 실패: ") + e.what(), 1);
    return std::nullopt;
  };
  auto other = [](const std::string& message) { return core::Failure("[error] ", "예기치 않은 실패: " + message, 1); };
  return core::failure_of(thrown, own_kind, other, core::Failure("[error] ", "예기치 않은 실패", 1));
}

}  // namespace quillomark::fcpxml_injector
