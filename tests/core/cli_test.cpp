/*
 * Checks the argparse-like command-line parsing the tools share, at two levels. ArgParser takes
 * option descriptions through add and turns an argument vector into one of three results: a map of
 * values keyed by option name with leading dashes dropped and inner dashes made underscores; an
 * error text that starts with the usage line, with exit code 2; or help text in out, with exit
 * code 0. CommandLine<Options> takes the same descriptions but writes each value into a field or a
 * callback of an Options struct. It also runs check rules on the filled struct, reports earlier
 * values of a repeated option through replaced, and hands the files that input-naming options
 * named to a NamedInputs field. Each test builds its parser once and then parses several command
 * lines with it.
 */
#include "core/cli.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "testkit.hpp"

using namespace quillomark::core;

namespace {
// Holds a required string option, an integer, two numbers, a choice and a flag, so that every
// value kind and every refusal message can be reached from one parser. --max-dur is a number
// option with an integer default and the finite mark, which lets the tests see that a default
// keeps its own kind, that a given value is parsed as a float, and that NaN is refused only where
// finite is set.
ArgParser make_parser() {
  ArgParser p("tool", "설명");
  p.add({.name = "--audio", .help = "입력", .required = true});
  p.add({.name = "--threshold", .type = ArgType::integer, .default_value = 55LL});
  p.add({.name = "--min-dur", .type = ArgType::number, .default_value = 0.3});
  p.add({.name = "--max-dur", .type = ArgType::number, .default_value = 30LL, .finite = true});
  p.add({.name = "--mode", .default_value = std::string("a"), .choices = {"a", "b"}});
  p.add({.name = "--keep-tmp", .type = ArgType::flag});
  return p;
}
}  // namespace

TEST(Cli, AcceptedCommandLines) {
  struct Case { std::vector<std::string> args; const char* key; ArgValue expected; };
  const Case cases[] = {
      {{"--audio", "x.wav"}, "threshold", 55LL},
      {{"--audio", "x.wav"}, "max_dur", 30LL},                   // defaults keep their int form
      {{"--audio=x.wav", "--max-dur", "30"}, "max_dur", 30.0},   // given values are floats
      {{"--audio", "x", "--threshold", "-5"}, "threshold", -5LL}, // a negative number is a value
      {{"--audio", "x", "--thr", "7"}, "threshold", 7LL},         // unique prefix
      {{"--audio", "x", "--min-dur", "1e-1"}, "min_dur", 0.1},
      {{"--audio", "x", "--min-dur", "1_0.2_5"}, "min_dur", 10.25},  // digit groups
      {{"--audio", "x", "--keep-tmp"}, "keep_tmp", true},
      {{"--audio", "x"}, "keep_tmp", false},
      {{"--audio", "x", "--mode", "b"}, "mode", std::string("b")},
      {{"--audio", "a", "--audio", "b"}, "audio", std::string("b")},  // last one wins
  };
  // One parser serves every case, so a parse must carry nothing over from an earlier one; the
  // --keep-tmp case is followed by one that expects keep_tmp to be false again.
  ArgParser p = make_parser();
  for (const auto& c : cases) {
    auto o = p.parse(c.args);
    // values is empty whenever the line is refused, and err then holds the message to show.
    ASSERT_TRUE(o.values) << o.err;
    const ArgValue& v = o.values->at(c.key);
    EXPECT_EQ(v, c.expected) << c.key;  // kind and value
  }
  // --min-dur has no finite mark, so NaN is accepted. The value is tested with isnan because NaN
  // never compares equal to itself, so the table's EXPECT_EQ could not check it.
  auto o = p.parse({"--audio", "x", "--min-dur", "nan"});
  ASSERT_TRUE(o.values);
  EXPECT_TRUE(std::isnan(std::get<double>(o.values->at("min_dur"))));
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
      // What the line holds that the parser does not know is named before
      // the required option it lacks, which a mistyped one was meant to be.
      {{"--bogus"}, "unrecognized arguments: --bogus"},
      {{"--adio", "x"}, "unrecognized arguments: --adio x"},
      {{"extra"}, "unrecognized arguments: extra"},
      // An option that asks for a finite number refuses NaN and infinities.
      {{"--audio", "x", "--max-dur", "nan"}, "argument --max-dur: must be a finite number: 'nan'"},
      {{"--audio", "x", "--max-dur=-inf"}, "argument --max-dur: must be a finite number: '-inf'"},
  };
  ArgParser p = make_parser();
  for (const auto& c : cases) {
    auto o = p.parse(c.args);
    EXPECT_FALSE(o.values);
    EXPECT_EQ(o.exit_code, 2);
    // rfind from position 0 only matches at the start, so this is a prefix test for the usage
    // line.
    EXPECT_EQ(o.err.rfind("usage: tool [-h] --audio AUDIO", 0), 0u) << o.err;
    // find is used for the error line, not equality, so only the 'tool: error: ' line and its
    // closing newline are pinned.
    EXPECT_NE(o.err.find(std::string("tool: error: ") + c.message + "\n"), std::string::npos) << o.err;
  }
}

// Help is reached through -h, --help, a unique prefix of --help, or after other valid options. In
// each case parsing stops with exit code 0, err stays empty and the text goes to out.
TEST(Cli, HelpGoesToStandardOutputWithExitZero) {
  ArgParser p = make_parser();
  for (auto args : {std::vector<std::string>{"--help"}, {"-h"}, {"--he"}, {"--audio", "x", "--help"}}) {
    auto o = p.parse(args);
    EXPECT_FALSE(o.values);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_TRUE(o.err.empty());
    EXPECT_NE(o.out.find("설명"), std::string::npos);
    // The spacing pins the column layout: '  --audio AUDIO' is 15 characters, and the padding puts
    // the help text at column 24.
    EXPECT_NE(o.out.find("  --audio AUDIO         입력"), std::string::npos) << o.out;
  }
}

// Names without leading dashes are positionals, filled in the order they were added; a missing one
// is named bare in the required message.
TEST(Cli, PositionalArguments) {
  ArgParser p("synth", "");
  p.add({.name = "input"});
  p.add({.name = "output"});
  auto o = p.parse({"in.fcpxml", "out.wav"});
  ASSERT_TRUE(o.values);
  EXPECT_EQ(o.values->at("output"), ArgValue(std::string("out.wav")));
  o = p.parse({"in.fcpxml"});
  EXPECT_NE(o.err.find("the following arguments are required: output"), std::string::npos);
  o = p.parse({"--bogus", "in.fcpxml"});
  EXPECT_NE(o.err.find("error: unrecognized arguments: --bogus\n"), std::string::npos) << o.err;
  // After '--' every word is positional, so '-weird' fills input and 'x' fills output instead of
  // being read as an option.
  o = p.parse({"--", "-weird", "x"});
  ASSERT_TRUE(o.values);
  EXPECT_EQ(o.values->at("input"), ArgValue(std::string("-weird")));
}

// The short name may stand apart from its value or be joined to it as -iv.mp4. All three spellings
// fill the same key, named after the long option.
TEST(Cli, ShortOptionsAsArgparseTakesThem) {
  ArgParser p("fcpauditok", "");
  p.add({.name = "--video", .required = true, .short_name = "-i"});
  p.add({.name = "--output", .default_value = std::string("/tmp/out.fcpxml"), .short_name = "-o"});
  for (auto args : {std::vector<std::string>{"-i", "v.mp4"}, {"-iv.mp4"}, {"--video", "v.mp4"}}) {
    auto o = p.parse(args);
    ASSERT_TRUE(o.values) << o.err;
    EXPECT_EQ(o.values->at("video"), ArgValue(std::string("v.mp4")));
    EXPECT_EQ(o.values->at("output"), ArgValue(std::string("/tmp/out.fcpxml")));
  }
  // Help lists the long form first and the short one after it, each with the metavar taken from
  // the upper-cased long name.
  EXPECT_NE(p.help().find("  --video VIDEO, -i VIDEO"), std::string::npos) << p.help();
  auto o = p.parse({"-o", "x"});
  // The missing-requirement message names the long form even when only short options were given.
  EXPECT_NE(o.err.find("the following arguments are required: --video"), std::string::npos);
}

// A form of the command line that reads no source needs no source option:
// the requirement goes only when the waiving option is on the line.
TEST(Cli, ARequirementAnotherOptionWaives) {
  // --preview waives --source and --output only by appearing on the line. --check alone waives
  // nothing, so both requirements are named, in the order they were added.
  ArgParser p("inject", "");
  p.add({.name = "--source", .required = true, .required_unless = "--preview"});
  p.add({.name = "--output", .required = true, .required_unless = "--preview"});
  p.add({.name = "--preview"});
  p.add({.name = "--check", .type = ArgType::flag});
  struct Case {
    std::vector<std::string> args;
    const char* missing;  // nullptr: accepted
  };
  const Case cases[] = {
      {{"--preview", "p.json"}, nullptr},
      {{"--preview", "p.json", "--source", "s"}, nullptr},
      {{"--source", "s", "--output", "o"}, nullptr},
      {{"--source", "s"}, "--output"},
      {{"--check"}, "--source, --output"},
  };
  for (const auto& c : cases) {
    const auto o = p.parse(c.args);
    if (!c.missing) {
      EXPECT_TRUE(o.values) << o.err;
      continue;
    }
    EXPECT_EQ(o.exit_code, 2);
    // The usage line shows required options bare, optional ones in brackets, and flags without a
    // metavar.
    EXPECT_EQ(o.err,
              "usage: inject [-h] --source SOURCE --output OUTPUT [--preview PREVIEW] [--check]\n"
              "inject: error: the following arguments are required: " +
                  std::string(c.missing) + "\n");
  }
  // A required_unless that names an option the parser never got is a programming error. It
  // surfaces as std::logic_error from parse, not as a refusal with exit code 2.
  ArgParser wrong("inject", "");
  wrong.add({.name = "--source", .required = true, .required_unless = "--nothing"});
  EXPECT_THROW(wrong.parse({}), std::logic_error);
}

// An option given again keeps its last value, as argparse does; the values
// it held before stay known, in order, however each was spelled, so a tool
// can keep the files they name from its writes.
TEST(Cli, ValuesAnOptionGivenAgainReplaced) {
  struct Options {
    std::string chapters;
    std::vector<std::string> earlier;
    std::vector<std::string> earlier_source;
  };
  CommandLine<Options> cl("inject", "");
  // The field gets the last --chapters value, and each value it replaced goes to the replaced
  // callback in command-line order. --source is bound to a callback that discards its value.
  cl.option({.name = "--chapters"}, &Options::chapters)
      .option({.name = "--source"}, [](Options&, const ArgValue&) {})
      .replaced("--chapters", [](Options& o, const ArgValue& v) { o.earlier.push_back(std::get<std::string>(v)); })
      .replaced("--source",
                [](Options& o, const ArgValue& v) { o.earlier_source.push_back(std::get<std::string>(v)); });
  struct Case {
    std::vector<std::string> args;
    std::string last;
    std::vector<std::string> earlier;
  };
  // The last case gives the same value twice and still expects one earlier value, so a repeat
  // counts as replaced even when nothing changed.
  const Case cases[] = {
      {{}, "", {}},
      {{"--chapters", "a.json"}, "a.json", {}},
      {{"--chapters", "a.json", "--chapters", "b.json"}, "b.json", {"a.json"}},
      {{"--chapters=a.json", "--chap", "b.json", "--source", "s", "--chapters", "c.json"},
       "c.json",
       {"a.json", "b.json"}},
      {{"--chapters", "a.json", "--chapters", "a.json"}, "a.json", {"a.json"}},
  };
  for (const Case& c : cases) {
    const auto o = cl.parse(c.args);
    ASSERT_TRUE(o.options) << o.report.err;
    EXPECT_EQ(o.options->chapters, c.last);
    EXPECT_EQ(o.options->earlier, c.earlier);
    // --source appears at most once in every case, so its replaced callback must never fire.
    EXPECT_TRUE(o.options->earlier_source.empty());
  }
  // replaced for an option that was never added throws at once, while the parser is being built.
  EXPECT_THROW(cl.replaced("--nothing", [](Options&, const ArgValue&) {}), std::logic_error);
}

// Every value of every option that names an input reaches the tool, the
// earlier values of an option given again and a default included, however
// each was spelled; options that name no input bring none.
TEST(Cli, EveryFileAnInputOptionNamedIsHandedOver) {
  struct Options {
    std::string source;
    NamedInputs inputs;
  };
  CommandLine<Options> cl("inject", "");
  // --chapters has a default and names an input, so even an empty line hands over chapters.json.
  // When --chapters is given, the default is not listed. --output and --verbose name no input and
  // never appear.
  cl.option({.name = "--source", .names_input = true}, &Options::source)
      .option({.name = "--chapters", .default_value = std::string("chapters.json"), .names_input = true},
              [](Options&, const ArgValue&) {})
      .option({.name = "--output"}, [](Options&, const ArgValue&) {})
      .option({.name = "--verbose", .type = ArgType::flag}, [](Options&, const ArgValue&) {})
      .inputs(&Options::inputs);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> files;
    std::vector<std::string> besides_source;  // files_except_read("--source")
  };
  const Case cases[] = {
      {{}, {"chapters.json"}, {"chapters.json"}},
      {{"--source", "a.fcpxml", "--output", "o.fcpxml"}, {"a.fcpxml", "chapters.json"}, {"chapters.json"}},
      {{"--source", "a.fcpxml", "--sou=b.fcpxml", "--chapters", "c.json", "--output", "a.fcpxml"},
       {"a.fcpxml", "b.fcpxml", "c.json"},
       {"a.fcpxml", "c.json"}},
      {{"--chapters", "c.json", "--source", "a.fcpxml", "--chapters", "d.json", "--source", "a.fcpxml"},
       {"a.fcpxml", "a.fcpxml", "c.json", "d.json"},
       {"c.json", "d.json"}},
  };
  for (const Case& c : cases) {
    const auto o = cl.parse(c.args);
    ASSERT_TRUE(o.options) << o.report.err;
    // files groups values by option in the order the options were added, not the order on the
    // line: in the last case --chapters came first, yet both --source values lead.
    EXPECT_EQ(o.options->inputs.files(), std::vector<std::filesystem::path>(c.files.begin(), c.files.end()));
    // Here --source's earlier values are kept unless they name the file read there. In the third
    // case a.fcpxml stays and b.fcpxml, the last one, goes; in the fourth both copies of a.fcpxml
    // go.
    EXPECT_EQ(o.options->inputs.files_except_read("--source"),
              std::vector<std::filesystem::path>(c.besides_source.begin(), c.besides_source.end()));
  }

  // A tool whose options name inputs must take them.
  CommandLine<Options> unbound("tool", "");
  // An option marked names_input on a CommandLine that never called inputs makes parse throw
  // std::logic_error.
  unbound.option({.name = "--source", .names_input = true}, &Options::source);
  EXPECT_THROW(unbound.parse({"--source", "a"}), std::logic_error);
}

// The file an output may replace in an option's place is the one the run
// reads there: a value given before it is kept unless it names that same
// file, however spelled; a value read in its place later takes its role.
TEST(Cli, OnlyTheFileReadInAnOptionsPlaceMayBeReplaced) {
  // Sameness is judged by the file, not the spelling. A dot segment and a hard link both reach
  // read.fcpxml and are dropped, while another file, or a name with no file behind it yet, is
  // kept.
  const quillomark::testkit::TempDir dir;
  for (const char* name : {"read.fcpxml", "other.fcpxml"}) quillomark::testkit::write_text(dir / name, "x");
  std::filesystem::create_hard_link(dir / "read.fcpxml", dir / "hard.fcpxml");
  const std::string read = (dir / "read.fcpxml").string();
  struct Case {
    const char* what;
    std::string earlier;
    bool kept;
  };
  const Case cases[] = {
      {"the same name", read, false},
      {"another spelling", (dir.path() / "." / "read.fcpxml").string(), false},
      {"a hard link", (dir / "hard.fcpxml").string(), false},
      {"another file", (dir / "other.fcpxml").string(), true},
      {"no file yet", (dir / "missing.fcpxml").string(), true},
  };
  for (const Case& c : cases) {
    NamedInputs inputs;
    inputs.add("--source", c.earlier, false);
    inputs.add("--analysis", "a.json", true);
    inputs.add("--source", read, true);
    std::vector<std::filesystem::path> expected{"a.json"};
    if (c.kept) expected.insert(expected.begin(), c.earlier);
    EXPECT_EQ(inputs.files_except_read("--source"), expected) << c.what;
    // files still lists all three values; only files_except_read leaves one out.
    EXPECT_EQ(inputs.files().size(), 3u) << c.what;
  }

  // Both values are added with true. The later one takes the place of the file read, so given.json
  // stays and made.json goes.
  NamedInputs rerouted;
  rerouted.add("--analysis", "given.json", true);
  rerouted.add("--analysis", "made.json", true);
  EXPECT_EQ(rerouted.files_except_read("--analysis"), std::vector<std::filesystem::path>{"given.json"});
}

// The typed form every tool uses: options bound to the fields of a struct.
TEST(Cli, TypedOptionsAndRules) {
  struct Options {
    std::string audio;
    long long threshold = 0;
    double min_dur = 0.0;
    std::optional<double> padding;
    bool keep = false;
    std::string mode_name;
  };
  CommandLine<Options> cl("tool", "");
  // Options are bound either to a field, including an optional that stays nullopt when the option
  // is absent, or to a callback that may reshape the value, as the one for --mode does.
  cl.option({.name = "--audio", .required = true}, &Options::audio)
      .option({.name = "--threshold", .type = ArgType::integer, .default_value = 55LL}, &Options::threshold)
      .option({.name = "--min-dur", .type = ArgType::number, .default_value = 0.3, .finite = true}, &Options::min_dur)
      .option({.name = "--padding", .type = ArgType::number, .finite = true}, &Options::padding)
      .option({.name = "--keep", .type = ArgType::flag}, &Options::keep)
      .option({.name = "--mode", .default_value = std::string("a")},
              [](Options& o, const ArgValue& v) { o.mode_name = "mode " + std::get<std::string>(v); })
      .check([](const Options& o) -> std::optional<std::string> {
        // check sees the struct after parsing. A returned message becomes a 'tool: error:' line
        // with exit code 2, like a refusal by the parser.
        if (o.min_dur <= 0) return "argument --min-dur: must be greater than 0";
        return std::nullopt;
      });
  auto r = cl.parse({"--audio", "a.wav", "--padding", "0.1", "--keep"});
  ASSERT_TRUE(r.options) << r.report.err;
  EXPECT_EQ(r.options->audio, "a.wav");
  EXPECT_EQ(r.options->threshold, 55);
  // The default 0.3 goes into a double field unchanged, so an exact comparison holds.
  EXPECT_EQ(r.options->min_dur, 0.3);
  EXPECT_EQ(r.options->padding, 0.1);
  EXPECT_TRUE(r.options->keep);
  EXPECT_EQ(r.options->mode_name, "mode a");
  r = cl.parse({"--audio", "a.wav"});
  ASSERT_TRUE(r.options);
  EXPECT_EQ(r.options->padding, std::nullopt);
  r = cl.parse({"--audio", "a.wav", "--min-dur", "0"});
  EXPECT_FALSE(r.options);
  EXPECT_EQ(r.report.exit_code, 2);
  EXPECT_NE(r.report.err.find("tool: error: argument --min-dur: must be greater than 0\n"), std::string::npos);
  // inf is refused by the finite mark on --padding, which also gives exit code 2.
  r = cl.parse({"--audio", "a.wav", "--padding", "inf"});
  EXPECT_FALSE(r.options);
  EXPECT_EQ(r.report.exit_code, 2);
}
