#pragma once
// The failure idiom of every tool, and the shape of every main().
//
// A tool has one failure type, derived from Failure: the line it prints
// (its tag, such as "[ERROR] ", and the message) and the exit code. Its
// library throws that type, or a core type (a refused input, an unreadable
// document, a bad time text...) that the tool's own to_failure() turns into
// its line in one place: nothing catches a failure to wrap it again on the
// way up.
//
// main() parses the command line into the tool's typed options (a rejected
// line exits 2, --help exits 0), runs the library and maps what it throws:
//
//   int main(int argc, char** argv) {
//     return core::tool_main(argc, argv, parse_args, run, to_failure);
//   }
#include <exception>
#include <stdexcept>
#include <string>

#include "core/log.hpp"
#include "core/stop.hpp"

namespace quillomark::core {

enum class Stream { standard_error, standard_output };

class Failure : public std::runtime_error {
 public:
  // what() is the message; the line printed is tag + message (for a
  // message of several lines only the first carries the tag).
  Failure(std::string tag, const std::string& message, int exit_code = 1,
          Stream stream = Stream::standard_error);
  const std::string& tag() const { return tag_; }
  int exit_code() const { return exit_code_; }
  Stream stream() const { return stream_; }
  std::string line() const { return tag_ + what(); }

 private:
  std::string tag_;
  int exit_code_;
  Stream stream_;
};

// Writes the failure's line, whole and flushed, to its stream.
void report(const Failure& failure);

// Parses, runs and maps: `parse(argc, argv)` gives the options (or exits),
// `run(options)` gives the exit status, and `to_failure(std::exception_ptr)`
// turns anything run throws into the tool's Failure, which is reported.
// SIGPIPE is ignored first, so a closed pipe is an error, not a death, and
// a stop (SIGTERM, SIGINT) ends the run's children and removes its
// temporary files before the tool dies of it (core/stop.hpp).
template <class Parse, class Run, class ToFailure>
int tool_main(int argc, char** argv, Parse&& parse, Run&& run, ToFailure&& to_failure) {
  ignore_sigpipe();
  handle_stop_signals();
  const auto options = parse(argc, argv);
  try {
    return run(options);
  } catch (...) {
    const Failure failure = to_failure(std::current_exception());
    report(failure);
    return failure.exit_code();
  }
}

}  // namespace quillomark::core
