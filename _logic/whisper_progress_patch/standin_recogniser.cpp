// whisper_standin: a small stand-in for the speech recogniser, for running the
// progress hook in a real process. It loads the hook library the way the
// transcription step does, installs it, then "transcribes": it makes a
// progress bar through the bar facility and advances it like a decoder that
// moves through the recording's frames. Standard output carries only what
// the hook prints; the stand-in reports on standard error.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>

#include "core/cli.hpp"
#include "core/paths.hpp"
#include "whisper_progress_patch/progress_bar.hpp"

namespace core = quillomark::core;
namespace pb = quillomark::progress_bar;

namespace {

const char* PROG = "whisper_standin";
const char* HOOK_SYMBOL = "quillomark_install_progress_hook";
const char* HOOK_FILE = "libwhisper_progress_patch.so";

core::ArgParser _parser() {
  using core::ArgType;
  core::ArgParser p(PROG, "Stand-in speech recogniser that advances progress bars like a transcription");
  p.add({.name = "--hook", .type = ArgType::string, .help = "hook library to load (default: ../lib beside this program)"});
  p.add({.name = "--no-hook", .type = ArgType::flag, .help = "run without loading the hook"});
  p.add({.name = "--installs", .type = ArgType::integer, .help = "how many times to call the install function", .default_value = 1});
  p.add({.name = "--early-type", .type = ArgType::flag, .help = "take the bar type before installing and make bars with it"});
  p.add({.name = "--total", .type = ArgType::number, .help = "expected frame count of the bar (default: none)"});
  p.add({.name = "--updates", .type = ArgType::integer, .help = "number of advances (default: total / step, else 10)"});
  p.add({.name = "--step", .type = ArgType::number, .help = "frames per advance", .default_value = 1.0});
  p.add({.name = "--bars", .type = ArgType::integer, .help = "number of transcriptions, one bar each", .default_value = 1});
  p.add({.name = "--bar-output", .type = ArgType::string, .help = "file the bars draw to (default: the bar's own choice)"});
  p.add({.name = "--stdout", .help = "break standard output before transcribing", .choices = {"broken-pipe", "closed"}});
  return p;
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

}  // namespace

int main(int argc, char** argv) {
  const core::Json args = _parser().parse_or_exit(argc, argv);
  pb::BarType early_type = pb::bar_type();

  pb::BarOptions options;
  if (!args["total"].is_null()) options.total = args["total"].get<double>();
  options.unit = "frames";
  const double step = args["step"].get<double>();
  int updates = 10;
  if (!args["updates"].is_null())
    updates = args["updates"].get<int>();
  else if (options.total && step > 0) {
    // An infinite or too large count has no int: converting it is undefined.
    const double count = std::ceil(*options.total / step);
    if (!(std::fabs(count) <= std::numeric_limits<int>::max())) {
      const std::string text = _parser().usage() + PROG +
                               ": error: argument --total: too many updates for --step; give --updates\n";
      std::fwrite(text.data(), 1, text.size(), stderr);
      return 2;
    }
    updates = static_cast<int>(count);
  }

  if (!args["no_hook"].get<bool>()) {
    const std::string path = args["hook"].is_null() ? _default_hook_path().string() : args["hook"].get<std::string>();
    // Kept loaded for the life of the process: bars may be made by its type.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      _report(std::string("cannot load the hook: ") + ::dlerror());
      return 1;
    }
    auto install = reinterpret_cast<void (*)()>(::dlsym(handle, HOOK_SYMBOL));
    if (!install) {
      _report(std::string("the hook has no ") + HOOK_SYMBOL);
      return 1;
    }
    for (int i = 1; i <= args["installs"].get<int>(); ++i) {
      const pb::BarType before = pb::bar_type();
      install();
      _report("install " + std::to_string(i) + ": bar type " + (pb::bar_type() == before ? "unchanged" : "replaced"));
    }
  }

  std::FILE* bar_output = nullptr;
  if (!args["bar_output"].is_null()) {
    bar_output = std::fopen(args["bar_output"].get<std::string>().c_str(), "w");
    if (!bar_output) {
      _report("cannot open the bar output");
      return 1;
    }
  }
  if (!args["stdout"].is_null() && !_break_stdout(args["stdout"].get<std::string>())) {
    _report("cannot break standard output");
    return 1;
  }
  options.file = bar_output;

  const pb::BarType type = args["early_type"].get<bool>() ? early_type : pb::bar_type();
  for (int b = 0; b < args["bars"].get<int>(); ++b) {
    std::unique_ptr<pb::ProgressBar> bar = type(options);
    for (int k = 0; k < updates; ++k) bar->update(step);
    bar->close();
  }
  if (bar_output) std::fclose(bar_output);

  _report("transcription finished; " + _sigpipe_state());
  return 0;
}
