#include <gtest/gtest.h>

#include <cmath>

#include "core/cli.hpp"

using namespace quillomark::core;

namespace {
ArgParser make_parser() {
  ArgParser p("tool", "설명");
  p.add({.name = "--audio", .help = "입력", .required = true});
  p.add({.name = "--threshold", .type = ArgType::integer, .default_value = 55});
  p.add({.name = "--min-dur", .type = ArgType::number, .default_value = 0.3});
  p.add({.name = "--max-dur", .type = ArgType::number, .default_value = 30});
  p.add({.name = "--mode", .default_value = "a", .choices = {"a", "b"}});
  p.add({.name = "--keep-tmp", .type = ArgType::flag});
  return p;
}
}  // namespace

TEST(Cli, AcceptedCommandLines) {
  struct Case { std::vector<std::string> args; const char* key; Json expected; };
  const Case cases[] = {
      {{"--audio", "x.wav"}, "threshold", 55},
      {{"--audio", "x.wav"}, "max_dur", 30},                     // defaults keep their int form
      {{"--audio=x.wav", "--max-dur", "30"}, "max_dur", 30.0},   // given values are floats
      {{"--audio", "x", "--threshold", "-5"}, "threshold", -5},   // a negative number is a value
      {{"--audio", "x", "--thr", "7"}, "threshold", 7},           // unique prefix
      {{"--audio", "x", "--min-dur", "1e-1"}, "min_dur", 0.1},
      {{"--audio", "x", "--min-dur", "1_0.2_5"}, "min_dur", 10.25},  // digit groups
      {{"--audio", "x", "--keep-tmp"}, "keep_tmp", true},
      {{"--audio", "x"}, "keep_tmp", false},
      {{"--audio", "x", "--mode", "b"}, "mode", "b"},
      {{"--audio", "a", "--audio", "b"}, "audio", "b"},           // last one wins
  };
  ArgParser p = make_parser();
  for (const auto& c : cases) {
    auto o = p.parse(c.args);
    ASSERT_TRUE(o.values) << o.err;
    const Json& v = (*o.values)[c.key];
    EXPECT_EQ(v, c.expected) << c.key;
    EXPECT_EQ(v.is_number_float(), c.expected.is_number_float()) << c.key;
  }
  auto o = p.parse({"--audio", "x", "--min-dur", "nan"});
  ASSERT_TRUE(o.values);
  EXPECT_TRUE(std::isnan((*o.values)["min_dur"].get<double>()));
}

TEST(Cli, RejectedCommandLinesExitTwoWithUsage) {
  struct Case { std::vector<std::string> args; const char* message; };
  const Case cases[] = {
      {{}, "the following arguments are required: --audio"},
      {{"--audio", "x", "--bogus"}, "unrecognized arguments: --bogus"},
      {{"--audio", "x", "--threshold", "1.5"}, "argument --threshold: invalid int value: '1.5'"},
      {{"--audio", "x", "--min-dur", "abc"}, "argument --min-dur: invalid float value: 'abc'"},
      // An underscore groups digits only between two of them.
      {{"--audio", "x", "--min-dur", "1__0"}, "argument --min-dur: invalid float value: '1__0'"},
      {{"--audio", "x", "--min-dur", "_1"}, "argument --min-dur: invalid float value: '_1'"},
      {{"--audio", "x", "--min-dur", "1_.5"}, "argument --min-dur: invalid float value: '1_.5'"},
      {{"--audio", "x", "--min-dur", "1e_5"}, "argument --min-dur: invalid float value: '1e_5'"},
      {{"--audio", "x", "--mode", "c"}, "argument --mode: invalid choice: 'c' (choose from 'a', 'b')"},
      {{"--audio"}, "argument --audio: expected one argument"},
      {{"--audio", "x", "--m", "1"}, "ambiguous option: --m could match --min-dur, --max-dur, --mode"},
      {{"--audio", "x", "--keep-tmp=1"}, "argument --keep-tmp: ignored explicit argument '1'"},
      {{"--audio", "x", "extra"}, "unrecognized arguments: extra"},
  };
  ArgParser p = make_parser();
  for (const auto& c : cases) {
    auto o = p.parse(c.args);
    EXPECT_FALSE(o.values);
    EXPECT_EQ(o.exit_code, 2);
    EXPECT_EQ(o.err.rfind("usage: tool [-h] --audio AUDIO", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(std::string("tool: error: ") + c.message + "\n"), std::string::npos) << o.err;
  }
}

TEST(Cli, HelpGoesToStandardOutputWithExitZero) {
  ArgParser p = make_parser();
  for (auto args : {std::vector<std::string>{"--help"}, {"-h"}, {"--he"}, {"--audio", "x", "--help"}}) {
    auto o = p.parse(args);
    EXPECT_FALSE(o.values);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_TRUE(o.err.empty());
    EXPECT_NE(o.out.find("설명"), std::string::npos);
    EXPECT_NE(o.out.find("  --audio AUDIO         입력"), std::string::npos) << o.out;
  }
}

TEST(Cli, PositionalArguments) {
  ArgParser p("synth", "");
  p.add({.name = "input"});
  p.add({.name = "output"});
  auto o = p.parse({"in.fcpxml", "out.wav"});
  ASSERT_TRUE(o.values);
  EXPECT_EQ((*o.values)["output"], "out.wav");
  o = p.parse({"in.fcpxml"});
  EXPECT_NE(o.err.find("the following arguments are required: output"), std::string::npos);
  o = p.parse({"--", "-weird", "x"});
  ASSERT_TRUE(o.values);
  EXPECT_EQ((*o.values)["input"], "-weird");
}
