#pragma once
// Command lines the argparse way: long options, "--opt value" and
// "--opt=value", unambiguous prefixes, required options, choices, typed
// values; a rejected line prints usage and the error on standard error and
// exits 2, --help prints help on standard output and exits 0.
#include <optional>
#include <string>
#include <vector>

#include "json.hpp"

namespace quillomark::core {

enum class ArgType { string, integer, number, flag, store_false };

struct ArgSpec {
  std::string name;                   // "--min-dur", or a positional "audio"
  ArgType type = ArgType::string;
  std::string help;
  bool required = false;
  Json default_value = nullptr;       // kept as given (an int stays an int)
  std::vector<std::string> choices;   // for string options
  std::string metavar;                // default: the name upper-cased
  std::string dest;                   // default: name without "--", '-' -> '_'
};

class ArgParser {
 public:
  ArgParser(std::string prog, std::string description);
  ArgParser& add(ArgSpec spec);
  ArgParser& epilog(std::string text);

  // Parsed values by dest: string -> string, integer -> int, number -> float,
  // flag -> bool; an option not given holds its default (null when none).
  // On --help or a rejected command line this prints and exits the process
  // (0 or 2): only main() should call it.
  Json parse_or_exit(int argc, char** argv) const;

  // Like parse_or_exit but reports instead of exiting: nullopt plus the exit
  // status and text that would have been printed.
  struct Outcome {
    std::optional<Json> values;
    int exit_code = 0;
    std::string out;  // help text
    std::string err;  // usage + error
  };
  Outcome parse(const std::vector<std::string>& args) const;

  std::string usage() const;
  std::string help() const;

 private:
  std::string prog_;
  std::string description_;
  std::string epilog_;
  std::vector<ArgSpec> specs_;
};

}  // namespace quillomark::core
