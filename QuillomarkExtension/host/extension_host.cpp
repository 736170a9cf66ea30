// extension_host: stands in for the editor's extension host. It builds the
// platform of this machine (shared store, notifications between processes,
// an event loop), creates the view controller the bundle's Info.json names
// as its principal class, shows it and answers commands on standard input
// (see host_session.hpp).
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/cli.hpp"
#include "core/log.hpp"
#include "host/host_session.hpp"
#include "panel/QuillomarkExtensionViewController.hpp"
#include "platform/event_loop.hpp"
#include "platform/file_shared_store.hpp"
#include "platform/manual_main_queue.hpp"
#include "platform/media_probe.hpp"
#include "platform/private_folder.hpp"
#include "platform/socket_notification_center.hpp"
#include "platform/stand_in_media_player.hpp"

namespace fs = std::filesystem;
namespace core = quillomark::core;
namespace platform = quillomark::platform;
namespace extension = quillomark::extension;

namespace {

const char* PROG = "extension_host";

struct Options {
  std::optional<std::string> dataDir;     // default: the user's data folder
  std::optional<std::string> runtimeDir;  // default: the user's runtime folder
  std::string bundleDir;
  std::optional<platform::Size> screen;   // none: the text was not WIDTHxHEIGHT
  bool beta = false;
};

// "1440x900": two positive finite numbers around an 'x'.
std::optional<platform::Size> _screenSize(const std::string& text) {
  const auto d = quillomark::host::readDimensions(text);
  if (!d || !(d->size.width > 0) || !(d->size.height > 0)) return std::nullopt;
  return d->size;
}

core::CommandLine<Options> _commandLine() {
  using core::ArgType;
  core::CommandLine<Options> cl(PROG, "Hosts the Quillomark panel and answers commands on standard input");
  cl.option({.name = "--data-dir",
             .type = ArgType::string,
             .help = "the user's data folder (default: $XDG_DATA_HOME or ~/.local/share)"},
            &Options::dataDir)
      .option({.name = "--runtime-dir",
               .type = ArgType::string,
               .help = "the user's folder for live sockets (default: $XDG_RUNTIME_DIR or /tmp/quillomark-run-UID)"},
              &Options::runtimeDir)
      .option({.name = "--bundle",
               .type = ArgType::string,
               .help = "the extension's bundle folder",
               .default_value = QM_EXTENSION_BUNDLE_DIR},
              &Options::bundleDir)
      .option({.name = "--screen",
               .type = ArgType::string,
               .help = "the main screen's visible size",
               .default_value = "1440x900",
               .metavar = "WIDTHxHEIGHT"},
              [](Options& o, const core::ArgValue& v) {
                std::string text;
                core::assign_arg(text, v);
                o.screen = _screenSize(text);
              })
      .option({.name = "--beta", .type = ArgType::flag, .help = "run as a beta build (QMBetaBuild)"}, &Options::beta)
      .epilog("commands (one a line on standard input):\n" + quillomark::host::HostSession::commandHelp())
      .check([](const Options& o) -> std::optional<std::string> {
        if (!o.screen) return "argument --screen: expected WIDTHxHEIGHT";
        return std::nullopt;
      });
  return cl;
}

// Hands each line of standard input to the session; at its end, "quit".
// Returns when `stop` is signalled.
void _readCommands(quillomark::host::HostSession& session, int stop) {
  std::string buffer;
  char chunk[4096];
  for (;;) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {stop, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (!buffer.empty()) session.enqueue(buffer);
      session.enqueue("quit");
      return;
    }
    buffer.append(chunk, static_cast<size_t>(n));
    for (size_t nl; (nl = buffer.find('\n')) != std::string::npos;) {
      session.enqueue(buffer.substr(0, nl));
      buffer.erase(0, nl + 1);
    }
  }
}

int _fail(const std::string& message) {
  core::write_line(stderr, "[host] error: ", message);
  return 1;
}

// The thread that reads standard input, stopped and joined however main
// ends (a thread still joinable at its destruction ends the process).
class CommandReader {
 public:
  CommandReader(quillomark::host::HostSession& session, platform::EventLoop& loop)
      : stop_(::eventfd(0, EFD_CLOEXEC)) {
    if (stop_ < 0) throw std::runtime_error("cannot make an eventfd");
    thread_ = std::thread([&session, &loop, stop = stop_] {
      try {
        _readCommands(session, stop);
      } catch (const std::exception& e) {
        // No more commands can arrive: end the run rather than wait for them.
        core::write_line(stderr, "[host] error: reading commands: ", e.what());
        loop.stop();
      }
    });
  }
  ~CommandReader() {
    const std::uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    thread_.join();
    ::close(stop_);
  }
  CommandReader(const CommandReader&) = delete;
  CommandReader& operator=(const CommandReader&) = delete;

 private:
  int stop_;
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  core::ignore_sigpipe();
  const Options options = _commandLine().parse_or_exit(argc, argv);

  try {
    const fs::path dataDir = options.dataDir ? fs::path(*options.dataDir) : platform::userDataFolder();
    const fs::path runtimeDir = options.runtimeDir ? fs::path(*options.runtimeDir) : platform::userRuntimeFolder();
    // A failure inside one event is reported and the panel goes on.
    platform::EventLoop loop(
        [](const std::string& what) { core::write_line(stderr, "[host] error: uncaught in the event loop: ", what); });
    platform::FileSharedStore store(dataDir / "quillomark" / "group-containers");
    platform::SocketNotificationCenter notifications(runtimeDir / "quillomark-notify");
    platform::StandardLog log;
    platform::ScriptedAlerts alerts(loop);
    platform::RegistryWorkspace workspace(runtimeDir / "quillomark-apps", loop);
    platform::Bundle loaded = platform::Bundle::load(options.bundleDir);
    std::map<std::string, platform::DefaultsValue, std::less<>> info;
    for (const char* key : {"ProExtensionPrincipalViewControllerClass", "QMBetaBuild", "CFBundleVersion"})
      if (auto v = loaded.objectForInfoDictionaryKey(key)) info.emplace(key, *v);
    if (options.beta) info.insert_or_assign("QMBetaBuild", platform::DefaultsValue(true));
    const platform::Bundle bundle(loaded.strings(), std::move(info));
    const platform::Screen screen{platform::Rect{{0, 0}, *options.screen}};
    const platform::Symbols symbols;
    platform::Application application;
    platform::ScriptedSavePanels savePanels(loop);
    // The preview plays on a clock of its own that only the `advance`
    // command moves, so a run shows the same playhead every time.
    platform::ManualMainQueue mediaClock;
    platform::FfprobeMediaProbe mediaProbe;
    platform::StandInPlayerFactory mediaPlayers(mediaClock, mediaProbe);
    const quillomark::host::LazyTextSystem text;
    const platform::Platform p{store,   notifications, loop,        log,        alerts,      workspace,
                               bundle,  screen,        symbols,     application, savePanels, &mediaProbe,
                               &mediaPlayers, &text};

    // The principal classes this host can make, by the name Info.json gives.
    const std::map<std::string, quillomark::host::HostSession::Factory> classes = {
        {"QuillomarkExtensionViewController",
         [](const platform::Platform& pl) {
           auto vc = extension::QuillomarkExtensionViewController::create(pl);
           vc->setHostObject(platform::ProExtensionHost{"extension_host", "1"});
           return vc;
         }},
    };
    auto principal = bundle.objectForInfoDictionaryKey("ProExtensionPrincipalViewControllerClass");
    auto name = principal ? principal->asString() : std::nullopt;
    auto it = name ? classes.find(*name) : classes.end();
    if (it == classes.end())
      return _fail("the bundle names no principal view controller this host knows (" + name.value_or("none") + ")");

    quillomark::host::HostSession session(p, loop, alerts, savePanels, mediaClock, text);
    session.start(it->second);

    const CommandReader reader(session, loop);
    loop.run();
    return 0;
  } catch (const std::exception& e) {
    return _fail(e.what());
  }
}
