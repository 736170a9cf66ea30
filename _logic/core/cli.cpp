/*
 * Parses a command line against a list of ArgSpec the argparse way and turns the values into typed
 * fields. ArgParser::parse first gives every dest its default in an ArgValues. It then walks the
 * arguments once, matching each option by exact name, short name or unique long prefix, converting
 * its value with _convert and storing it with give, which keeps every value it replaces. Leftover
 * words fill the positionals in spec order. Unknown arguments are reported before missing required
 * ones, and errors and help come back as an Outcome that exit_with prints. The assign_arg
 * overloads copy a value into a field, leaving the field as it was on monostate.
 */
#include "core/cli.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include "core/escape_controls.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"

namespace quillomark::core {

namespace {

// An option is any spec whose name starts with "--"; everything else is positional, even a name
// with one dash.
bool _is_option(const ArgSpec& s) { return s.name.rfind("--", 0) == 0; }

// Example: "--min-dur" with no dest gives "min_dur", and positional "audio" stays "audio".
// ArgValues is keyed by this, so two specs with the same dest share one value.
std::string _dest_of(const ArgSpec& s) {
  if (!s.dest.empty()) return s.dest;
  std::string d = _is_option(s) ? s.name.substr(2) : s.name;
  for (char& c : d)
    if (c == '-') c = '_';
  return d;
}

// Order of choice: the explicit metavar, then the choices in braces ("{a,b}"), then a positional's
// own name, then the dest upper-cased ("--min-dur" gives "MIN_DUR").
std::string _metavar(const ArgSpec& s) {
  if (!s.metavar.empty()) return s.metavar;
  if (!s.choices.empty()) return "{" + join(s.choices, ",") + "}";
  if (!_is_option(s)) return s.name;
  std::string m = _dest_of(s);
  for (char& c : m) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return m;
}

// Only flag and store_false take no value: their presence alone sets them.
bool _takes_value(const ArgSpec& s) { return s.type != ArgType::flag && s.type != ArgType::store_false; }

std::optional<long long> _parse_int(const std::string& raw) {
  const auto v = parse_int_text(raw);
  if (!v) return std::nullopt;
  return v->to_int64();
}

// Example: "-3" and "-0.5e2" pass and are taken as values or positionals, not options. "-inf"
// fails on its letters whatever parse_float_text makes of it, so it is handled as an option.
bool _looks_negative_number(const std::string& s) {
  if (s.size() < 2 || s[0] != '-') return false;
  return parse_float_text(s).has_value() && s.find_first_not_of("-0123456789.e") == std::string::npos;
}

std::string _quote(const std::string& s) {
  // repr() of a plain string: single quotes unless it holds one.
  if (s.find('\'') != std::string::npos && s.find('"') == std::string::npos) return "\"" + s + "\"";
  return "'" + s + "'";
}

// The value of one option or positional from its command-line text.
std::optional<ArgValue> _convert(const ArgSpec& s, const std::string& raw, std::string& error) {
  // Errors name an option by its name and a positional by its metavar, e.g. "argument --min-dur:
  // invalid float value: 'x'".
  const std::string label = _is_option(s) ? s.name : _metavar(s);
  switch (s.type) {
    case ArgType::integer: {
      auto v = _parse_int(raw);
      if (!v) { error = "argument " + label + ": invalid int value: " + _quote(raw); return std::nullopt; }
      return ArgValue(*v);
    }
    case ArgType::number: {
      auto v = parse_float_text(raw);
      if (!v) { error = "argument " + label + ": invalid float value: " + _quote(raw); return std::nullopt; }
      // The finite check runs only after a successful parse, so a text that parses to NaN or an
      // infinity is refused only for specs with finite set.
      if (s.finite && !std::isfinite(*v)) {
        error = "argument " + label + ": must be a finite number: " + _quote(raw);
        return std::nullopt;
      }
      return ArgValue(*v);
    }
    default: {
      // Choices are compared as exact text, with no prefix matching or case folding; without
      // choices any text is kept as is.
      if (!s.choices.empty() && std::find(s.choices.begin(), s.choices.end(), raw) == s.choices.end()) {
        std::string list;
        // Example: choices "a" and "b" give the list "'a', 'b'".
        for (size_t i = 0; i < s.choices.size(); ++i) list += (i ? ", " : "") + _quote(s.choices[i]);
        error = "argument " + label + ": invalid choice: " + _quote(raw) + " (choose from " + list + ")";
        return std::nullopt;
      }
      return ArgValue(raw);
    }
  }
}

// Which option an argument names: exact name or short name first, then a
// unique prefix of a long name; "--help" and its prefixes are options too.
struct Match {
  const ArgSpec* spec = nullptr;
  bool help = false;
  std::string ambiguous;  // "could match" list when several prefixes fit
};

// Example with "--min-dur" and "--min-gap": "--min" fits both and comes back as ambiguous
// "--min-dur, --min-gap", while "--min-d" picks "--min-dur". An exact or short-name match returns
// at once, before any prefix is weighed.
Match _match(const std::vector<ArgSpec>& specs, const std::string& name) {
  Match m;
  if (name == "-h" || name == "--help") {
    m.help = true;
    return m;
  }
  std::vector<const ArgSpec*> prefixed;
  for (const auto& s : specs) {
    if (!_is_option(s)) continue;
    if (s.name == name || (!s.short_name.empty() && s.short_name == name)) {
      m.spec = &s;
      return m;
    }
    // Prefixes count only for names that start with "--" and are longer than it, so "--" or a
    // short "-x" never prefix-matches.
    if (name.size() > 2 && name.rfind("--", 0) == 0 && s.name.rfind(name, 0) == 0) prefixed.push_back(&s);
  }
  // "--he" can be a prefix of both "--help" and an option such as "--height"; the branch below
  // then lists "--help" first among the candidates.
  const bool help_prefix = name.size() > 2 && std::string("--help").rfind(name, 0) == 0;
  // When nothing fits, spec stays null and ambiguous stays empty: parse then tries an attached
  // short value or records the argument as unknown.
  if (help_prefix && prefixed.empty()) {
    m.help = true;
  } else if (prefixed.size() == 1 && !help_prefix) {
    m.spec = prefixed[0];
  } else if (prefixed.size() + (help_prefix ? 1 : 0) > 1) {
    std::vector<std::string> names;
    if (help_prefix) names.push_back("--help");
    for (const ArgSpec* s : prefixed) names.push_back(s->name);
    m.ambiguous = join(names, ", ");
  }
  return m;
}

// A short option with its value attached ("-ivideo.mp4"): the option and the value.
std::optional<std::pair<const ArgSpec*, std::string>> _attached_short(const std::vector<ArgSpec>& specs,
                                                                      const std::string& a) {
  // Long options and bare two-character arguments are excluded. Specs are tried in order and the
  // first short name that begins the argument wins: "-ivideo.mp4" gives "video.mp4".
  if (a.size() <= 2 || a[1] == '-') return std::nullopt;
  for (const auto& s : specs)
    if (!s.short_name.empty() && _takes_value(s) && a.rfind(s.short_name, 0) == 0)
      return std::make_pair(&s, a.substr(s.short_name.size()));
  return std::nullopt;
}

}  // namespace

// Linear search; a dest set again is replaced in place, so the order of first insertion is kept.
void ArgValues::set(const std::string& dest, ArgValue value) {
  for (auto& [d, v] : values_) {
    if (d == dest) {
      v = std::move(value);
      return;
    }
  }
  values_.emplace_back(dest, std::move(value));
}

const ArgValue& ArgValues::at(const std::string& dest) const {
  for (const auto& [d, v] : values_)
    if (d == dest) return v;
  // parse seeds every declared dest with its default, so this throws only for a dest no spec
  // declared.
  throw std::out_of_range("no option " + dest);
}

bool ArgValues::given(const std::string& dest) const {
  return std::find(given_.begin(), given_.end(), dest) != given_.end();
}

void ArgValues::mark_given(const std::string& dest) {
  if (!given(dest)) given_.push_back(dest);
}

const std::vector<ArgValue>& ArgValues::replaced(const std::string& dest) const {
  // Static, so an option given once or never can be returned by reference with nothing in it.
  static const std::vector<ArgValue> none;
  for (const auto& [d, earlier] : replaced_)
    if (d == dest) return earlier;
  return none;
}

// Example: "--audio a --audio b": the first give sets "a" and marks it given; the second pushes
// "a" into replaced and sets "b". A default is never marked given, so it never counts as replaced.
void ArgValues::give(const std::string& dest, ArgValue value) {
  if (given(dest)) {
    auto it = std::find_if(replaced_.begin(), replaced_.end(), [&](const auto& r) { return r.first == dest; });
    if (it == replaced_.end()) it = replaced_.insert(replaced_.end(), {dest, {}});
    it->second.push_back(at(dest));
  }
  set(dest, std::move(value));
  mark_given(dest);
}

std::string arg_dest(const ArgSpec& spec) { return _dest_of(spec); }

// Only text values are named, so an option without a default that was not given adds nothing.
// Earlier values go in with false, the one held with true.
NamedInputs named_inputs(const std::vector<ArgSpec>& specs, const ArgValues& values) {
  NamedInputs named;
  for (const ArgSpec& spec : specs) {
    if (!spec.names_input) continue;
    const std::string dest = _dest_of(spec);
    for (const ArgValue& earlier : values.replaced(dest))
      if (const auto* text = std::get_if<std::string>(&earlier)) named.add(spec.name, *text, false);
    if (const auto* text = std::get_if<std::string>(&values.at(dest))) named.add(spec.name, *text, true);
  }
  return named;
}

ArgParser::ArgParser(std::string prog, std::string description)
    : prog_(std::move(prog)), description_(std::move(description)) {}

ArgParser& ArgParser::add(ArgSpec spec) {
  // A flag without a default gets false and a store_false gets true, so at() yields a bool for
  // them even when they are absent.
  const bool no_default = std::holds_alternative<std::monostate>(spec.default_value);
  if (spec.type == ArgType::flag && no_default) spec.default_value = false;
  if (spec.type == ArgType::store_false && no_default) spec.default_value = true;
  specs_.push_back(std::move(spec));
  return *this;
}

ArgParser& ArgParser::epilog(std::string text) {
  epilog_ = std::move(text);
  return *this;
}

// Options appear in declaration order, required ones without brackets; positionals all come at the
// end, wherever they were declared.
std::string ArgParser::usage() const {
  std::string u = "usage: " + prog_ + " [-h]";
  std::string positional;
  for (const auto& s : specs_) {
    if (_is_option(s)) {
      std::string part = s.name;
      if (_takes_value(s)) part += " " + _metavar(s);
      u += s.required ? " " + part : " [" + part + "]";
    } else {
      positional += " " + _metavar(s);
    }
  }
  return u + positional + "\n";
}

std::string ArgParser::error_text(const std::string& message) const {
  // The message quotes what the command line said (a value, an option not
  // known): another program reads these lines, so a value holding a line
  // break or a control shows as its escape and starts no line of its own.
  return usage() + prog_ + ": error: " + escape_controls(message) + "\n";
}

std::string ArgParser::help() const {
  std::string h = usage();
  if (!description_.empty()) h += "\n" + description_ + "\n";
  // Worked example: "  --audio AUDIO" is 15 code points, so 9 spaces pad it to column 24 before
  // the text. An invocation longer than 22 puts the text on the next line, indented 24.
  auto row = [](const std::string& inv, const std::string& text) {
    std::string line = "  " + inv;
    if (text.empty()) return line + "\n";
    if (cp_len(line) <= 22) return line + std::string(24 - cp_len(line), ' ') + text + "\n";
    return line + "\n" + std::string(24, ' ') + text + "\n";
  };
  bool any_positional = false;
  for (const auto& s : specs_) any_positional = any_positional || !_is_option(s);
  if (any_positional) {
    h += "\npositional arguments:\n";
    for (const auto& s : specs_)
      if (!_is_option(s)) h += row(_metavar(s), s.help);
  }
  h += "\noptions:\n";
  h += row("-h, --help", "show this help message and exit");
  for (const auto& s : specs_) {
    if (!_is_option(s)) continue;
    const std::string value = _takes_value(s) ? " " + _metavar(s) : "";
    std::string inv = s.name + value;
    if (!s.short_name.empty()) inv += ", " + s.short_name + value;
    h += row(inv, s.help);
  }
  if (!epilog_.empty()) h += "\n" + epilog_ + "\n";
  return h;
}

ArgParser::Outcome ArgParser::parse(const std::vector<std::string>& args) const {
  Outcome outcome;
  // The first failure returns at once with exit 2, so only one error is ever reported per call.
  auto fail = [&](const std::string& message) {
    outcome.exit_code = 2;
    outcome.err = error_text(message);
    return outcome;
  };

  ArgValues values;
  // Seeding every dest before the walk keeps at() from throwing for any declared spec, while
  // given() still tells typed values from defaults.
  for (const auto& s : specs_) values.set(_dest_of(s), s.default_value);
  std::vector<std::string> positionals;
  std::vector<std::string> unknown;
  bool only_positionals = false;
  auto store = [&](const ArgSpec& spec, const std::string& raw) -> std::optional<std::string> {
    std::string error;
    auto v = _convert(spec, raw, error);
    if (!v) return error;
    values.give(_dest_of(spec), std::move(*v));
    return std::nullopt;
  };

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (only_positionals) { positionals.push_back(a); continue; }
    if (a == "--") { only_positionals = true; continue; }
    // A lone "-", any word without a leading dash and a negative number such as "-5" are
    // positionals.
    if (a.empty() || a[0] != '-' || a == "-" || _looks_negative_number(a)) {
      positionals.push_back(a);
      continue;
    }
    std::string name = a;
    std::optional<std::string> inline_value;
    const auto eq = a.find('=');
    // Only long options split at '='. "-i=x" stays whole and then reaches _attached_short, which
    // gives the value "=x".
    if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = a.substr(0, eq);
      inline_value = a.substr(eq + 1);
    }
    Match m = _match(specs_, name);
    if (m.help) {
      outcome.exit_code = 0;
      outcome.out = help();
      return outcome;
    }
    if (!m.ambiguous.empty()) return fail("ambiguous option: " + name + " could match " + m.ambiguous);
    if (!m.spec) {
      if (auto attached = _attached_short(specs_, a)) {
        if (auto error = store(*attached->first, attached->second)) return fail(*error);
        continue;
      }
      // Unknown options are collected, not failed at once, so all of them are named together after
      // the walk.
      unknown.push_back(a);
      continue;
    }
    const ArgSpec& spec = *m.spec;
    if (!_takes_value(spec)) {
      // "--keep-tmp=1" is refused. A flag stores true and a store_false stores false.
      if (inline_value) return fail("argument " + spec.name + ": ignored explicit argument " + _quote(*inline_value));
      values.give(_dest_of(spec), spec.type == ArgType::flag);
      continue;
    }
    if (!inline_value) {
      // A following argument that looks like an option is not taken as the value, so "--audio
      // --min-dur 1" fails here instead of swallowing "--min-dur". A lone "-" or "-2.5" is
      // accepted.
      if (i + 1 >= args.size() || (args[i + 1].size() > 1 && args[i + 1][0] == '-' && !_looks_negative_number(args[i + 1])))
        return fail("argument " + spec.name + ": expected one argument");
      inline_value = args[++i];
    }
    if (auto error = store(spec, *inline_value)) return fail(*error);
  }

  size_t next = 0;
  // Positionals take one word each, in spec order; words beyond them become unknown.
  for (const auto& s : specs_) {
    if (_is_option(s) || next >= positionals.size()) continue;
    if (auto error = store(s, positionals[next++])) return fail(*error);
  }

  // What the line holds that the tool does not know is named before what
  // it lacks: a mistyped option would otherwise be reported as the
  // required one it was meant to be, and never named.
  for (; next < positionals.size(); ++next) unknown.push_back(positionals[next]);
  if (!unknown.empty()) return fail("unrecognized arguments: " + join(unknown, " "));

  // Whether the option a spec's requirement is waived by was given.
  auto waived = [&](const ArgSpec& s) {
    if (s.required_unless.empty()) return false;
    for (const auto& other : specs_)
      if (other.name == s.required_unless) return values.given(_dest_of(other));
    // A required_unless naming no spec is a programming error, thrown instead of reported with
    // exit 2.
    throw std::logic_error("required_unless of " + s.name + " names no option: " + s.required_unless);
  };
  std::vector<std::string> missing;
  for (const auto& s : specs_) {
    // Every positional counts as required whatever its required field says, so a positional left
    // without a word is reported missing.
    const bool required = (s.required && !waived(s)) || !_is_option(s);
    if (required && !values.given(_dest_of(s))) missing.push_back(_is_option(s) ? s.name : _metavar(s));
  }
  if (!missing.empty()) return fail("the following arguments are required: " + join(missing, ", "));

  outcome.values = std::move(values);
  return outcome;
}

void exit_with(const ArgParser::Outcome& o) {
  // Help goes to standard output and errors to standard error. std::exit ends the process without
  // unwinding the caller's stack.
  if (!o.out.empty()) { std::fwrite(o.out.data(), 1, o.out.size(), stdout); std::fflush(stdout); }
  if (!o.err.empty()) { std::fwrite(o.err.data(), 1, o.err.size(), stderr); std::fflush(stderr); }
  std::exit(o.exit_code);
}

namespace {

[[noreturn]] void _wrong_kind(const char* field) {
  throw std::logic_error(std::string("option value of the wrong kind for a ") + field + " field");
}

}  // namespace

void assign_arg(std::string& field, const ArgValue& v) {
  // monostate is an option with no default that was not given: the field keeps the value it was
  // initialised with.
  if (std::holds_alternative<std::monostate>(v)) return;
  if (auto s = std::get_if<std::string>(&v)) field = *s;
  else _wrong_kind("text");
}

void assign_arg(std::optional<std::string>& field, const ArgValue& v) {
  if (std::holds_alternative<std::monostate>(v)) return;
  std::string s;
  assign_arg(s, v);
  field = std::move(s);
}

void assign_arg(long long& field, const ArgValue& v) {
  if (std::holds_alternative<std::monostate>(v)) return;
  if (auto n = std::get_if<long long>(&v)) field = *n;
  else _wrong_kind("integer");
}

void assign_arg(int& field, const ArgValue& v) {
  if (std::holds_alternative<std::monostate>(v)) return;
  long long n = 0;
  assign_arg(n, v);
  // Values outside 32 bits are clamped: 5000000000 becomes 2147483647.
  field = static_cast<int>(std::clamp<long long>(n, INT32_MIN, INT32_MAX));
}

void assign_arg(std::optional<long long>& field, const ArgValue& v) {
  if (std::holds_alternative<std::monostate>(v)) return;
  long long n = 0;
  assign_arg(n, v);
  field = n;
}

void assign_arg(double& field, const ArgValue& v) {
  if (std::holds_alternative<std::monostate>(v)) return;
  if (auto d = std::get_if<double>(&v)) field = *d;
  else if (auto n = std::get_if<long long>(&v)) field = static_cast<double>(*n);
  else _wrong_kind("number");
}

void assign_arg(std::optional<double>& field, const ArgValue& v) {
  if (std::holds_alternative<std::monostate>(v)) return;
  double d = 0.0;
  assign_arg(d, v);
  field = d;
}

void assign_arg(bool& field, const ArgValue& v) {
  if (std::holds_alternative<std::monostate>(v)) return;
  if (auto b = std::get_if<bool>(&v)) field = *b;
  else _wrong_kind("switch");
}

}  // namespace quillomark::core
