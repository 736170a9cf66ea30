#include "core/time_refusal.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/fcp_time.hpp"
#include "core/xml.hpp"

namespace {

namespace core = quillomark::core;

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

std::string doc(const std::string& fd, const std::string& a, const std::string& b) {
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
      {"a zero denominator", doc("100/2500s", "1/0s", "0/0s"), zero, "<asset-clip name='a'> start='1/0s' (분모가 0)"},
      {"too large at the frame", doc("100/2500s", "5s", "1e308s"), at_25,
       "<asset-clip name='b'> start='1e308s' (값이 너무 크다)"},
      {"too large, a hundred digits", doc("100/2500s", "1" + std::string(99, '0') + "s", "1e308s"), at_25,
       "<asset-clip name='a'> start='1" + std::string(99, '0') + "s' (값이 너무 크다)"},
      {"a frame too short", doc("1/9223372036854775807s", "5s", "5s"), at_tiny,
       "<format name='25p'> frameDuration='1/9223372036854775807s' (프레임이 너무 짧다)"},
      // Came from elsewhere (a computed time, a document of the run's own).
      {"nothing fails so", doc("100/2500s", "5s", "5s"), at_25, "-"},
      {"no zero denominator", doc("100/2500s", "5s", "5s"), zero, "-"},
  };
  for (const Row& r : rows) EXPECT_EQ(named(r.xml, r.failure), r.want) << r.what;

  try {
    core::parse_time("x\ny", core::TimeGrammar::timeline);
    FAIL();
  } catch (const core::TimeTextError& e) {
    EXPECT_EQ(named(doc("100/2500s", "5s", "x&#10;y"), e),
              R"(<asset-clip name='b'> start='x\ny' (FCPXML 시간 표기가 아니다))");
  }
  const std::invalid_argument other("not a time");
  EXPECT_EQ(named(doc("100/2500s", "1/0s", "5s"), other), "-");
}

}  // namespace
