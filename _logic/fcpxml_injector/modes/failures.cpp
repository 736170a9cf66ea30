#include "fcpxml_injector/modes/failures.hpp"

namespace quillomark::fcpxml_injector {

core::Failure to_failure(std::exception_ptr thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const InjectorError& e) {
    return e;
  } catch (const ReportedViolation& e) {
    return e;
  } catch (const ConstraintViolation& e) {
    // Outside the handlers the helper expects it from: not a wire line.
    return core::Failure("[error] ", std::string("예기치 않은 실패 (ConstraintViolation): ") + e.what(), 1);
  } catch (const std::exception& e) {
    return core::Failure("[error] ", std::string("예기치 않은 실패: ") + e.what(), 1);
  } catch (...) {
    return core::Failure("[error] ", "예기치 않은 실패", 1);
  }
}

}  // namespace quillomark::fcpxml_injector
