/*
 * Checks Failure, which pairs a prefix, a message, an exit code and an output stream, and
 * tool_main, which parses arguments, runs the tool and turns any throw into one printed line and
 * an exit code through a per-tool mapping. The mapping here, to_failure, gives invalid_argument
 * its own prefix and code 1, other standard exceptions code 3 and anything else code 4, while a
 * thrown Failure keeps its own.
 */
#include "core/failure.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "core/failure_mapping.hpp"
#include "testkit.hpp"

namespace quillomark::core {
namespace {

// A tool's one failure type, and the mapping its main() uses.
struct DemoFailure : Failure {
  using Failure::Failure;
};

Failure to_failure(std::exception_ptr e) {
  auto own_kind = [](const std::exception& ex) -> std::optional<Failure> {
    if (is_one_of<std::invalid_argument>(ex)) return DemoFailure("[ERROR] ", ex.what(), 1);
    return std::nullopt;
  };
  auto other = [](const std::string& message) { return DemoFailure("demo: ", message, 3); };
  return failure_of(e, own_kind, other, DemoFailure("demo: ", "unknown", 4));
}

struct Options {
  int code = 0;
  std::string throw_what;
};

Options parse(int, char**) { return Options{}; }

TEST(Failure, LineAndExitCode) {
  const DemoFailure f("[에러] ", "first\nsecond", 4, Stream::standard_output);
  EXPECT_EQ(f.line(), "[에러] first\nsecond");
  EXPECT_EQ(f.exit_code(), 4);
  EXPECT_EQ(f.stream(), Stream::standard_output);
  // what() holds the message alone; only line() adds the prefix.
  EXPECT_EQ(std::string(f.what()), "first\nsecond");
}

TEST(ToolMain, RunsAndMapsEveryFailureToItsLine) {
  struct Case {
    std::function<int(const Options&)> run;
    int code;
    std::string err;
  };
  const Case cases[] = {
      {[](const Options&) { return 0; }, 0, ""},
      {[](const Options&) -> int { throw DemoFailure("[X] ", "own failure", 5); }, 5, "[X] own failure\n"},
      {[](const Options&) -> int { throw std::invalid_argument("bad value"); }, 1, "[ERROR] bad value\n"},
      {[](const Options&) -> int { throw std::runtime_error("broken"); }, 3, "demo: broken\n"},
      {[](const Options&) -> int { throw 42; }, 4, "demo: unknown\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    // Each failing case prints its line followed by a newline; a run returning 0 prints nothing.
    const int code = tool_main(0, nullptr, parse, c.run, to_failure);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
  }
}

}  // namespace
}  // namespace quillomark::core
