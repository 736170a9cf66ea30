#include "core/time_refusal.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/fcp_time.hpp"
#include "core/xml.hpp"

namespace {

namespace core = quillomark::core;

std::string doc_text(const std::string& fd, const std::string& a, const std::string& b);

// What `failure` names in `xml`, or "-" for nothing.
std::string named(const std::string& xml, const std::exception& failure) {
  const core::XmlDocPtr doc = core::parse_xml_memory(xml);
  return core::unreadable_time_in(core::root_element(doc.get()), failure).value_or("-");
}

const std::string DOC = R"(<fcpxml><resources><format id="r1" name="25p" frameDuration="FD"/>
<asset id="r2" name="take" start="0s" duration="3700s"/></resources>
<sequence format="r1" tcStart="0s"><spine>
<asset-clip name="a" offset="0s" start="A" duration="10s"/><asset-clip name="b" offset="10s" start="B" duration="5s"/>
</spine></sequence></fcpxml>)";

std::string doc_text(const std::string& fd, const std::string& a, const std::string& b) {
  std::string out = DOC;
  out.replace(out.find("FD"), 2, fd);
  out.replace(out.find("\"A\""), 3, "\"" + a + "\"");
  out.replace(out.find("\"B\""), 3, "\"" + b + "\"");
  return out;
}

// The failure each reading throws names the first time of the document
// that fails the same way, with its element and why; a time too large in a
// frame too short for a day names the frame.
TEST(TimeRefusal, NamesTheFirstTimeThatFailsAlike) {
  const core::DivisionByZero zero("division by zero");
  const core::TimeTooLarge at_25("time too large", 100, 2500);
  const core::TimeTooLarge at_tiny("time too large", 1,
                                   core::Rational::from_integer_text("9223372036854775807").value());
  struct Row {
    const char* what;
    std::string xml;
    const std::exception& failure;
    std::string want;
  } rows[] = {
      {"a zero denominator", doc_text("100/2500s", "1/0s", "0/0s"), zero,
       "<asset-clip name='a'> start='1/0s' (분모가 0)"},
      {"too large at the frame", doc_text("100/2500s", "5s", "1e308s"), at_25,
       "<asset-clip name='b'> start='1e308s' (값이 너무 크다)"},
      {"too large, a hundred digits", doc_text("100/2500s", "1" + std::string(99, '0') + "s", "1e308s"), at_25,
       "<asset-clip name='a'> start='1" + std::string(99, '0') + "s' (값이 너무 크다)"},
      {"a frame too short", doc_text("1/9223372036854775807s", "5s", "5s"), at_tiny,
       "<format name='25p'> frameDuration='1/9223372036854775807s' (프레임이 너무 짧다)"},
      // Came from elsewhere (a computed time, a document of the run's own).
      {"nothing fails so", doc_text("100/2500s", "5s", "5s"), at_25, "-"},
      {"no zero denominator", doc_text("100/2500s", "5s", "5s"), zero, "-"},
  };
  for (const Row& r : rows) EXPECT_EQ(named(r.xml, r.failure), r.want) << r.what;

  try {
    core::parse_time("x\ny", core::TimeGrammar::timeline);
    FAIL();
  } catch (const core::TimeTextError& e) {
    EXPECT_EQ(named(doc_text("100/2500s", "5s", "x&#10;y"), e),
              R"(<asset-clip name='b'> start='x\ny' (FCPXML 시간 표기가 아니다))");
  }
  const std::invalid_argument other("not a time");
  EXPECT_EQ(named(doc_text("100/2500s", "1/0s", "5s"), other), "-");
}

// Where a frame counts no timeline: longer than a day, or so short that a
// frame count cannot hold a day; a frame of two seconds, as an editor's
// still sequence may declare, counts one.
TEST(TimeRefusal, AFrameOutsideADayCountsNoTimeline) {
  const auto big = [](const char* digits) { return core::Rational::from_integer_text(digits).value(); };
  struct Row {
    core::Rational num, den;
    std::optional<std::string_view> want;
  } rows[] = {
      {1001, 30000, std::nullopt},
      {2, 1, std::nullopt},
      {86400, 1, std::nullopt},
      {86401, 1, "프레임이 너무 길다"},
      {big("9223372036854775807"), 1, "프레임이 너무 길다"},
      {1, 1000000000, std::nullopt},
      {1, big("9223372036854775807"), "프레임이 너무 짧다"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(core::frame_unfit_for_counts(r.num, r.den), r.want) << r.num.to_string() << "/" << r.den.to_string();
    EXPECT_EQ(core::frame_too_long(r.num / r.den).has_value(),
              r.want == std::optional<std::string_view>("프레임이 너무 길다"));
  }
}

// A tool's refusal of a time it could not read: a reader's own refusal
// passes with its message, a reading's failure is named from the source
// read again, anything else passes as it was thrown.
TEST(TimeRefusal, RefusesAnUnreadableTimeAsTheToolsOwnFailure) {
  struct Refused {
    std::string message;
  };
  const auto refuse = [](const std::string& message) { return Refused{message}; };
  const std::filesystem::path source = std::filesystem::path(::testing::TempDir()) / "time_refusal_source.fcpxml";
  std::ofstream(source) << doc_text("100/2500s", "1/0s", "5s");
  const auto refusal_of = [&](auto&& step) -> std::string {
    try {
      core::refuse_unreadable_times(source, refuse, step);
    } catch (const Refused& r) {
      return r.message;
    } catch (const std::exception& e) {
      return std::string("passed: ") + e.what();
    }
    return "-";
  };
  EXPECT_EQ(refusal_of([] { throw core::UnreadableTime("시간 값을 읽을 수 없다: 그 자리"); }),
            "시간 값을 읽을 수 없다: 그 자리");
  EXPECT_EQ(refusal_of([] { throw core::DivisionByZero("division by zero"); }),
            "시간 값을 읽을 수 없다: <asset-clip name='a'> start='1/0s' (분모가 0)");
  EXPECT_EQ(refusal_of([] { throw std::runtime_error("other"); }), "passed: other");
  EXPECT_EQ(refusal_of([] {}), "-");
  std::filesystem::remove(source);
}

}  // namespace
