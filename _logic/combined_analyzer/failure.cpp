#include "combined_analyzer/failure.hpp"

namespace quillomark::combined_analyzer {

core::Failure to_failure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const core::Failure& f) {
    return f;
  } catch (const std::exception& e) {
    return AnalyzerFailure(e.what());
  } catch (...) {
    return AnalyzerFailure("알 수 없는 오류");
  }
}

}  // namespace quillomark::combined_analyzer
