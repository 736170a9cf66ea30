#include "core/cli.hpp"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>

#include "core/text.hpp"

namespace quillomark::core {

namespace {

bool _is_option(const ArgSpec& s) { return s.name.rfind("--", 0) == 0; }

std::string _dest(const ArgSpec& s) {
  if (!s.dest.empty()) return s.dest;
  std::string d = _is_option(s) ? s.name.substr(2) : s.name;
  for (char& c : d)
    if (c == '-') c = '_';
  return d;
}

std::string _metavar(const ArgSpec& s) {
  if (!s.metavar.empty()) return s.metavar;
  if (!s.choices.empty()) return "{" + join(s.choices, ",") + "}";
  if (!_is_option(s)) return s.name;
  std::string m = _dest(s);
  for (char& c : m) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return m;
}

bool _takes_value(const ArgSpec& s) { return s.type != ArgType::flag && s.type != ArgType::store_false; }

// Python's int(): optional sign, digits with single underscores between them,
// surrounding whitespace allowed.
std::optional<long long> _parse_int(const std::string& raw) {
  std::string t = strip(raw);
  size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) { neg = t[i] == '-'; ++i; }
  if (i >= t.size()) return std::nullopt;
  std::string digits;
  bool last_underscore = true;  // no leading underscore
  for (; i < t.size(); ++i) {
    char c = t[i];
    if (c == '_') {
      if (last_underscore) return std::nullopt;
      last_underscore = true;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      digits.push_back(c);
      last_underscore = false;
    } else {
      return std::nullopt;
    }
  }
  if (last_underscore) return std::nullopt;
  errno = 0;
  long long v = std::strtoll(digits.c_str(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return neg ? -v : v;
}

// Python's float(): decimal or exponent forms, "nan", "inf", "infinity".
std::optional<double> _parse_float(const std::string& raw) {
  std::string t = strip(raw);
  if (t.empty()) return std::nullopt;
  std::string lower;
  for (char c : t) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  std::string body = lower;
  double sign = 1.0;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    if (body[0] == '-') sign = -1.0;
    body = body.substr(1);
  }
  if (body == "nan") return std::numeric_limits<double>::quiet_NaN();
  if (body == "inf" || body == "infinity") return sign * std::numeric_limits<double>::infinity();
  // Only digits, one point, an exponent: strtod would also take hex forms.
  bool digit = false;
  for (char c : body)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == '+' || c == '-' || c == '_'))
      return std::nullopt;
    else if (std::isdigit(static_cast<unsigned char>(c)))
      digit = true;
  if (!digit) return std::nullopt;
  // As in Python, an underscore only groups digits: one between two digits.
  for (size_t k = 0; k < t.size(); ++k) {
    if (t[k] != '_') continue;
    if (k == 0 || k + 1 >= t.size() || !std::isdigit(static_cast<unsigned char>(t[k - 1])) ||
        !std::isdigit(static_cast<unsigned char>(t[k + 1])))
      return std::nullopt;
  }
  std::string clean;
  for (char c : t)
    if (c != '_') clean.push_back(c);
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(clean.c_str(), &end);
  if (end != clean.c_str() + clean.size()) return std::nullopt;
  return v;
}

bool _looks_negative_number(const std::string& s) {
  if (s.size() < 2 || s[0] != '-') return false;
  return _parse_float(s).has_value() && s.find_first_not_of("-0123456789.e") == std::string::npos;
}

std::string _quote(const std::string& s) {
  // repr() of a plain string: single quotes unless it holds one.
  if (s.find('\'') != std::string::npos && s.find('"') == std::string::npos) return "\"" + s + "\"";
  return "'" + s + "'";
}

}  // namespace

ArgParser::ArgParser(std::string prog, std::string description)
    : prog_(std::move(prog)), description_(std::move(description)) {}

ArgParser& ArgParser::add(ArgSpec spec) {
  if (spec.type == ArgType::flag && spec.default_value.is_null()) spec.default_value = false;
  if (spec.type == ArgType::store_false && spec.default_value.is_null()) spec.default_value = true;
  specs_.push_back(std::move(spec));
  return *this;
}

ArgParser& ArgParser::epilog(std::string text) {
  epilog_ = std::move(text);
  return *this;
}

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

std::string ArgParser::help() const {
  std::string h = usage();
  if (!description_.empty()) h += "\n" + description_ + "\n";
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
    std::string inv = s.name;
    if (_takes_value(s)) inv += " " + _metavar(s);
    h += row(inv, s.help);
  }
  if (!epilog_.empty()) h += "\n" + epilog_ + "\n";
  return h;
}

ArgParser::Outcome ArgParser::parse(const std::vector<std::string>& args) const {
  Outcome outcome;
  auto fail = [&](const std::string& message) {
    outcome.exit_code = 2;
    outcome.err = usage() + prog_ + ": error: " + message + "\n";
    return outcome;
  };

  Json values = Json::object();
  for (const auto& s : specs_) values[_dest(s)] = s.default_value;
  std::set<std::string> seen;
  std::vector<std::string> positionals;
  std::vector<std::string> unknown;
  bool only_positionals = false;

  auto convert = [&](const ArgSpec& s, const std::string& raw, std::string& error) -> std::optional<Json> {
    std::string label = _is_option(s) ? s.name : _metavar(s);
    switch (s.type) {
      case ArgType::integer: {
        auto v = _parse_int(raw);
        if (!v) { error = "argument " + label + ": invalid int value: " + _quote(raw); return std::nullopt; }
        return Json(*v);
      }
      case ArgType::number: {
        auto v = _parse_float(raw);
        if (!v) { error = "argument " + label + ": invalid float value: " + _quote(raw); return std::nullopt; }
        return Json(*v);
      }
      default: {
        if (!s.choices.empty()) {
          bool ok = false;
          for (const auto& c : s.choices) ok = ok || c == raw;
          if (!ok) {
            std::string list;
            for (size_t i = 0; i < s.choices.size(); ++i) list += (i ? ", " : "") + _quote(s.choices[i]);
            error = "argument " + label + ": invalid choice: " + _quote(raw) + " (choose from " + list + ")";
            return std::nullopt;
          }
        }
        return Json(raw);
      }
    }
  };

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (only_positionals) { positionals.push_back(a); continue; }
    if (a == "--") { only_positionals = true; continue; }
    if (a.empty() || a[0] != '-' || a == "-" || _looks_negative_number(a)) {
      positionals.push_back(a);
      continue;
    }
    std::string name = a;
    std::optional<std::string> inline_value;
    auto eq = a.find('=');
    if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = a.substr(0, eq);
      inline_value = a.substr(eq + 1);
    }
    auto show_help = [&] {
      outcome.exit_code = 0;
      outcome.out = help();
      return outcome;
    };
    if (name == "-h" || name == "--help") return show_help();
    // Exact match first, then a unique prefix.
    const ArgSpec* spec = nullptr;
    std::vector<const ArgSpec*> prefixed;
    for (const auto& s : specs_) {
      if (!_is_option(s)) continue;
      if (s.name == name) { spec = &s; break; }
      if (name.size() > 2 && s.name.rfind(name, 0) == 0) prefixed.push_back(&s);
    }
    bool help_prefix = !spec && name.size() > 2 && std::string("--help").rfind(name, 0) == 0;
    if (!spec && help_prefix && prefixed.empty()) return show_help();
    if (!spec && prefixed.size() == 1 && !help_prefix) spec = prefixed[0];
    if (!spec && prefixed.size() + (help_prefix ? 1 : 0) > 1) {
      if (help_prefix) prefixed.insert(prefixed.begin(), nullptr);
      std::string list;
      for (size_t k = 0; k < prefixed.size(); ++k)
        list += (k ? ", " : "") + (prefixed[k] ? prefixed[k]->name : std::string("--help"));
      return fail("ambiguous option: " + name + " could match " + list);
    }
    if (!spec) { unknown.push_back(a); continue; }
    const std::string dest = _dest(*spec);
    if (!_takes_value(*spec)) {
      if (inline_value) return fail("argument " + spec->name + ": ignored explicit argument " + _quote(*inline_value));
      values[dest] = spec->type == ArgType::flag;
      seen.insert(dest);
      continue;
    }
    std::string raw;
    if (inline_value) {
      raw = *inline_value;
    } else {
      if (i + 1 >= args.size() || (args[i + 1].size() > 1 && args[i + 1][0] == '-' && !_looks_negative_number(args[i + 1])))
        return fail("argument " + spec->name + ": expected one argument");
      raw = args[++i];
    }
    std::string error;
    auto v = convert(*spec, raw, error);
    if (!v) return fail(error);
    values[dest] = *v;
    seen.insert(dest);
  }

  size_t next = 0;
  for (const auto& s : specs_) {
    if (_is_option(s)) continue;
    if (next < positionals.size()) {
      std::string error;
      auto v = convert(s, positionals[next++], error);
      if (!v) return fail(error);
      values[_dest(s)] = *v;
      seen.insert(_dest(s));
    }
  }

  std::vector<std::string> missing;
  for (const auto& s : specs_) {
    bool required = s.required || !_is_option(s);
    if (required && !seen.count(_dest(s))) missing.push_back(_is_option(s) ? s.name : _metavar(s));
  }
  if (!missing.empty()) return fail("the following arguments are required: " + join(missing, ", "));
  for (; next < positionals.size(); ++next) unknown.push_back(positionals[next]);
  if (!unknown.empty()) return fail("unrecognized arguments: " + join(unknown, " "));

  outcome.values = std::move(values);
  return outcome;
}

Json ArgParser::parse_or_exit(int argc, char** argv) const {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  Outcome o = parse(args);
  if (o.values) return *o.values;
  if (!o.out.empty()) { std::fwrite(o.out.data(), 1, o.out.size(), stdout); std::fflush(stdout); }
  if (!o.err.empty()) { std::fwrite(o.err.data(), 1, o.err.size(), stderr); std::fflush(stderr); }
  std::exit(o.exit_code);
}

}  // namespace quillomark::core
