// The injector's failure lines quote what the input said (a reference, a
// name, a time as written, what a library it links stopped at): whatever
// that text holds, each line is one line that shows as it reads.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/xml.hpp"
#include "fcpxml_injector/failure.hpp"
#include "subtitle_injector/failure.hpp"

namespace quillomark::fcpxml_injector {
namespace {

TEST(FailureLines, EveryLineEscapesTheInputItQuotes) {
  // A line break that would forge a line of the run's own, a C1 control
  // sequence, a direction override, a line separator and a byte that is
  // no UTF-8.
  const std::string input =
      "r9\r\n[ok] FORGED\xC2\x9B"
      "2J\xE2\x80\xAERTL\xE2\x80\xA8\x9B";
  const std::string shown = "r9\\r\\n[ok] FORGED\\u009b2J\\u202eRTL\\u2028\\x9b";
  const auto line_of = [](const auto& thrown) { return to_failure(std::make_exception_ptr(thrown)).line(); };
  struct Case {
    const char* what;
    std::string line;
    std::string want;
  };
  const Case cases[] = {
      {"a mode's refusal", line_of(InjectorError("ref " + input)), "[error] ref " + shown},
      {"a violation the handlers answer",
       line_of(ReportedViolation(ConstraintViolation(ViolationCode::mediaNotFound, "ref='" + input + "'"))),
       "[ConstraintViolation] [mediaNotFound] ref='" + shown + "'"},
      {"a violation outside them", line_of(ConstraintViolation(ViolationCode::noProject, input)),
       "[error] 예기치 않은 실패 (ConstraintViolation): [noProject] " + shown},
      {"a linked library's failure", line_of(subtitle_injector::InjectorFailure::value_error(input)),
       "[error] 예기치 않은 실패: " + shown},
      {"the XML reader's", line_of(core::XmlParseError("source.fcpxml:3: " + input)),
       "[error] 예기치 않은 실패: source.fcpxml:3: " + shown},
      {"anything else", line_of(std::invalid_argument(input)), "[error] 예기치 않은 실패: " + shown},
  };
  for (const Case& c : cases) EXPECT_EQ(c.line, c.want) << c.what;
}

}  // namespace
}  // namespace quillomark::fcpxml_injector
