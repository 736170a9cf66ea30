// whisper_standin: a small stand-in for the speech recogniser, for running the
// progress hook in a real process. It loads the hook library the way the
// transcription step does, installs it, then "transcribes": it makes a
// progress bar through the bar facility and advances it like a decoder that
// moves through the recording's frames. Standard output carries only what
// the hook prints; the stand-in reports on standard error.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "core/cli.hpp"
#include "core/escape_controls.hpp"
#include "core/paths.hpp"
#include "whisper_progress_patch/progress_bar.hpp"

namespace core = quillomark::core;
namespace pb = quillomark::progress_bar;

namespace {

const char* PROG = "whisper_standin";
const char* HOOK_SYMBOL = "quillomark_install_progress_hook";
const char* HOOK_FILE = "libwhisper_progress_patch.so";

struct Options {
  std::optional<std::string> hook;
  bool no_hook = false;
  int installs = 1;
  bool early_type = false;
  std::optional<double> total;
  std::optional<long long> updates;
  double step = 1.0;
  int bars = 1;
  std::optional<std::string> bar_output;
  std::optional<std::string> break_stdout;
};

// Advances of one bar: as asked, else as many as the total takes in steps,
// else 10. An infinite or too large count has no int.
std::optional<int> _update_count(const Options& o) {
  if (o.updates) return static_cast<int>(std::clamp<long long>(*o.updates, 0, std::numeric_limits<int>::max()));
  if (!o.total || !(o.step > 0)) return 10;
  const double count = std::ceil(*o.total / o.step);
  if (!(std::fabs(count) <= std::numeric_limits<int>::max())) return std::nullopt;
  return static_cast<int>(count);
}

core::CommandLine<Options> _command_line() {
  using core::ArgType;
  core::CommandLine<Options> cl(PROG, "Stand-in speech recogniser that advances progress bars like a transcription");
  cl.option({.name = "--hook", .help = "hook library to load (default: ../lib beside this program)"}, &Options::hook)
      .option({.name = "--no-hook", .type = ArgType::flag, .help = "run without loading the hook"}, &Options::no_hook)
      .option({.name = "--installs", .type = ArgType::integer, .help = "how many times to call the install function",
               .default_value = 1LL},
              &Options::installs)
      .option({.name = "--early-type", .type = ArgType::flag,
               .help = "take the bar type before installing and make bars with it"},
              &Options::early_type)
      .option({.name = "--total", .type = ArgType::number, .help = "expected frame count of the bar (default: none)"},
              &Options::total)
      .option({.name = "--updates", .type = ArgType::integer, .help = "number of advances (default: total / step, else 10)"},
              &Options::updates)
      .option({.name = "--step", .type = ArgType::number, .help = "frames per advance", .default_value = 1.0},
              &Options::step)
      .option({.name = "--bars", .type = ArgType::integer, .help = "number of transcriptions, one bar each",
               .default_value = 1LL},
              &Options::bars)
      .option({.name = "--bar-output", .help = "file the bars draw to (default: the bar's own choice)"},
              &Options::bar_output)
      .option({.name = "--stdout", .help = "break standard output before transcribing",
               .choices = {"broken-pipe", "closed"}},
              &Options::break_stdout)
      .check([](const Options& o) -> std::optional<std::string> {
        if (!_update_count(o)) return "argument --total: too many updates for --step; give --updates";
        return std::nullopt;
      });
  return cl;
}

void _report(const std::string& msg) {
  std::fprintf(stderr, "[standin] %s\n", msg.c_str());
  std::fflush(stderr);
}

std::filesystem::path _default_hook_path() {
  auto exe = core::self_exe();
  if (!exe) return HOOK_FILE;
  return exe->parent_path().parent_path() / "lib" / HOOK_FILE;
}

// The state a well-behaved hook must leave alone.
std::string _sigpipe_state() {
  struct sigaction action {};
  sigaction(SIGPIPE, nullptr, &action);
  sigset_t mask;
  sigemptyset(&mask);
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  std::string disposition = action.sa_handler == SIG_DFL ? "default" : action.sa_handler == SIG_IGN ? "ignored" : "handled";
  return "sigpipe=" + disposition + " blocked=" + (sigismember(&mask, SIGPIPE) ? "yes" : "no") +
         " pending=" + (sigismember(&pending, SIGPIPE) ? "yes" : "no");
}

bool _break_stdout(const std::string& how) {
  std::fflush(stdout);
  if (how == "closed") return ::close(STDOUT_FILENO) == 0;
  int fds[2];
  if (::pipe(fds) != 0) return false;
  ::close(fds[0]);  // nobody will ever read: writes fail with EPIPE
  const bool ok = ::dup2(fds[1], STDOUT_FILENO) == STDOUT_FILENO;
  ::close(fds[1]);
  return ok;
}

// Loads the hook the way the transcription step does and installs it as
// often as asked; false (reported) when it cannot.
bool _install_hook(const Options& o) {
  const std::string path = o.hook ? *o.hook : _default_hook_path().string();
  // Kept loaded for the life of the process: bars may be made by its type.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    _report(std::string("cannot load the hook: ") + core::escape_controls(::dlerror()));
    return false;
  }
  auto install = reinterpret_cast<void (*)()>(::dlsym(handle, HOOK_SYMBOL));
  if (!install) {
    _report(std::string("the hook has no ") + HOOK_SYMBOL);
    return false;
  }
  for (int i = 1; i <= o.installs; ++i) {
    const pb::BarType before = pb::bar_type();
    install();
    _report("install " + std::to_string(i) + ": bar type " + (pb::bar_type() == before ? "unchanged" : "replaced"));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = _command_line().parse_or_exit(argc, argv);
  pb::BarType early_type = pb::bar_type();
  if (!o.no_hook && !_install_hook(o)) return 1;

  pb::BarOptions options;
  options.total = o.total;
  options.unit = "frames";
  std::FILE* bar_output = nullptr;
  if (o.bar_output) {
    bar_output = std::fopen(o.bar_output->c_str(), "w");
    if (!bar_output) {
      _report("cannot open the bar output");
      return 1;
    }
  }
  if (o.break_stdout && !_break_stdout(*o.break_stdout)) {
    _report("cannot break standard output");
    return 1;
  }
  options.file = bar_output;

  const int updates = *_update_count(o);
  const pb::BarType type = o.early_type ? early_type : pb::bar_type();
  for (int b = 0; b < o.bars; ++b) {
    std::unique_ptr<pb::ProgressBar> bar = type(options);
    for (int k = 0; k < updates; ++k) bar->update(o.step);
    bar->close();
  }
  if (bar_output) std::fclose(bar_output);

  _report("transcription finished; " + _sigpipe_state());
  return 0;
}
