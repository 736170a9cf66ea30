#pragma once
// Command lines the argparse way: long options (and short ones such as
// "-i"), "--opt value" and "--opt=value", unambiguous prefixes, required
// options, choices, typed values; a rejected line prints usage and the
// error on standard error and exits 2, --help prints help on standard
// output and exits 0.
//
// A tool declares its options once, each bound to a field of its typed
// options struct, and gets the struct back:
//
//   struct Options { std::string audio; double min_dur = 0.3; bool keep_tmp = false;
//                    core::NamedInputs inputs; };
//   core::CommandLine<Options> cl("silence_detect", "...");
//   cl.option({.name = "--audio", .required = true, .names_input = true}, &Options::audio)
//     .option({.name = "--min-dur", .type = ArgType::number, .default_value = 0.3,
//              .finite = true}, &Options::min_dur)
//     .option({.name = "--keep-tmp", .type = ArgType::flag}, &Options::keep_tmp)
//     .inputs(&Options::inputs);
//   const Options o = cl.parse_or_exit(argc, argv);
//   ... core::check_output_target(output, o.inputs.files()) ...
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/named_inputs.hpp"

namespace quillomark::core {

enum class ArgType { string, integer, number, flag, store_false };

// One value: nothing (an option without a default that was not given), a
// text, an integer, a float or a switch. Defaults keep the kind they were
// given in (an integer default of a number option stays an integer), values
// read from the command line take the option's kind.
using ArgValue = std::variant<std::monostate, std::string, long long, double, bool>;

struct ArgSpec {
  std::string name;                   // "--min-dur", or a positional "audio"
  ArgType type = ArgType::string;
  std::string help;
  bool required = false;
  // Another option's name ("--split-preview-out"): given, it makes this
  // required option unneeded (a form of the command line that reads no
  // such input). The usage still shows the option as required.
  std::string required_unless;
  ArgValue default_value;             // kept as given
  std::vector<std::string> choices;   // for string options
  std::string metavar;                // default: the name upper-cased
  std::string dest;                   // default: name without "--", '-' -> '_'
  std::string short_name;             // "-i": also accepted, shown first in help
  bool finite = false;                // number options: NaN and infinities are rejected
  // The value names a file the run reads. Each value given, those an
  // option given again no longer holds included, is one the run's writes
  // may not replace: CommandLine::inputs hands them all to the tool.
  bool names_input = false;
};

// Parsed values by dest; an option not given holds its default.
class ArgValues {
 public:
  void set(const std::string& dest, ArgValue value);
  const ArgValue& at(const std::string& dest) const;  // throws std::out_of_range
  bool given(const std::string& dest) const;           // on the command line, not a default
  void mark_given(const std::string& dest);
  // An option given again keeps its last value, as argparse does: the
  // values it had before, in the order given (none for an option given
  // once).
  const std::vector<ArgValue>& replaced(const std::string& dest) const;
  void give(const std::string& dest, ArgValue value);  // set, the value before kept when given

 private:
  std::vector<std::pair<std::string, ArgValue>> values_;
  std::vector<std::string> given_;
  std::vector<std::pair<std::string, std::vector<ArgValue>>> replaced_;
};

class ArgParser {
 public:
  ArgParser(std::string prog, std::string description);
  ArgParser& add(ArgSpec spec);
  ArgParser& epilog(std::string text);

  // Reports instead of exiting: nullopt plus the exit status and the text
  // that would have been printed.
  struct Outcome {
    std::optional<ArgValues> values;
    int exit_code = 0;
    std::string out;  // help text
    std::string err;  // usage + error
  };
  Outcome parse(const std::vector<std::string>& args) const;

  // The usage and "prog: error: <message>" lines of a rejected command line.
  std::string error_text(const std::string& message) const;
  std::string usage() const;
  std::string help() const;
  const std::vector<ArgSpec>& specs() const { return specs_; }

 private:
  std::string prog_;
  std::string description_;
  std::string epilog_;
  std::vector<ArgSpec> specs_;
};

// Prints the outcome's text and exits with its status (only main may).
[[noreturn]] void exit_with(const ArgParser::Outcome& outcome);

// The dest of a spec, as ArgValues keys it.
std::string arg_dest(const ArgSpec& spec);

// Every value of every option of `specs` that names an input
// (ArgSpec::names_input), in the order of the options, each option's
// earlier values before the one it holds.
NamedInputs named_inputs(const std::vector<ArgSpec>& specs, const ArgValues& values);

// A value put into a field of a plain type.
void assign_arg(std::string& field, const ArgValue& value);
void assign_arg(std::optional<std::string>& field, const ArgValue& value);
void assign_arg(long long& field, const ArgValue& value);
void assign_arg(int& field, const ArgValue& value);
void assign_arg(std::optional<long long>& field, const ArgValue& value);
void assign_arg(double& field, const ArgValue& value);
void assign_arg(std::optional<double>& field, const ArgValue& value);
void assign_arg(bool& field, const ArgValue& value);

// The options of one tool, each bound to a field of `Options`.
template <class Options>
class CommandLine {
 public:
  using Setter = std::function<void(Options&, const ArgValue&)>;
  // A rule over the parsed options: a message makes the line rejected (exit 2).
  using Check = std::function<std::optional<std::string>(const Options&)>;

  CommandLine(std::string prog, std::string description) : parser_(std::move(prog), std::move(description)) {}

  // Binds the option to a field of a plain type (see assign_arg).
  template <class Field>
  CommandLine& option(ArgSpec spec, Field Options::*field) {
    return option(std::move(spec), [field](Options& o, const ArgValue& v) { assign_arg(o.*field, v); });
  }
  // Binds the option to a setter of its own (a field of a domain type).
  CommandLine& option(ArgSpec spec, Setter set) {
    bindings_.emplace_back(arg_dest(spec), std::move(set));
    parser_.add(std::move(spec));
    return *this;
  }
  // Binds the values an option given again no longer holds (see
  // ArgValues::replaced): `set` is called with each, in order, after every
  // option's last value is set.
  CommandLine& replaced(const std::string& name, Setter set) {
    for (const ArgSpec& spec : parser_.specs()) {
      if (spec.name != name) continue;
      replaced_bindings_.emplace_back(arg_dest(spec), std::move(set));
      return *this;
    }
    throw std::logic_error("replaced values of no option: " + name);
  }
  // Binds the files the options that name an input name (see
  // ArgSpec::names_input), every value of each: a tool whose options name
  // inputs keeps each of them from its writes, so it must bind them.
  CommandLine& inputs(NamedInputs Options::*field) {
    inputs_ = field;
    return *this;
  }
  CommandLine& check(Check rule) {
    checks_.push_back(std::move(rule));
    return *this;
  }
  CommandLine& epilog(std::string text) {
    parser_.epilog(std::move(text));
    return *this;
  }

  struct Outcome {
    std::optional<Options> options;
    ArgParser::Outcome report;  // exit code and texts when there are no options
  };
  Outcome parse(const std::vector<std::string>& args) const {
    Outcome outcome;
    outcome.report = parser_.parse(args);
    if (!outcome.report.values) return outcome;
    Options options{};
    for (const auto& [dest, set] : bindings_) set(options, outcome.report.values->at(dest));
    for (const auto& [dest, set] : replaced_bindings_)
      for (const ArgValue& earlier : outcome.report.values->replaced(dest)) set(options, earlier);
    if (inputs_) {
      options.*inputs_ = named_inputs(parser_.specs(), *outcome.report.values);
    } else {
      for (const ArgSpec& spec : parser_.specs())
        if (spec.names_input) throw std::logic_error("the files " + spec.name + " names are bound to no field");
    }
    for (const Check& rule : checks_) {
      if (auto message = rule(options)) {
        outcome.report.values.reset();
        outcome.report.exit_code = 2;
        outcome.report.err = parser_.error_text(*message);
        return outcome;
      }
    }
    outcome.options = std::move(options);
    return outcome;
  }

  // On --help or a rejected command line this prints and exits the process
  // (0 or 2): only main() should call it.
  Options parse_or_exit(int argc, char** argv) const {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    Outcome outcome = parse(args);
    if (!outcome.options) exit_with(outcome.report);
    return std::move(*outcome.options);
  }

  const ArgParser& parser() const { return parser_; }

 private:
  ArgParser parser_;
  std::vector<std::pair<std::string, Setter>> bindings_;
  std::vector<std::pair<std::string, Setter>> replaced_bindings_;
  std::vector<Check> checks_;
  NamedInputs Options::*inputs_ = nullptr;
};

}  // namespace quillomark::core
