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
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>
#include <thread>

#include "QuillomarkExtensionViewController.hpp"
#include "core/cli.hpp"
#include "core/log.hpp"
#include "host/host_session.hpp"
#include "platform/event_loop.hpp"
#include "platform/file_shared_store.hpp"
#include "platform/manual_main_queue.hpp"
#include "platform/media_probe.hpp"
#include "platform/stand_in_media_player.hpp"
#include "platform/private_folder.hpp"
#include "platform/socket_notification_center.hpp"

namespace fs = std::filesystem;
namespace core = quillomark::core;
namespace platform = quillomark::platform;
namespace extension = quillomark::extension;

namespace {

// A parsed command line read back by dest (the stand-ins' own small lines).
struct ArgRef {
  const core::ArgValue& value;
  bool is_null() const { return std::holds_alternative<std::monostate>(value); }
  template <class T>
  T get() const {
    if constexpr (std::is_same_v<T, double>) {
      if (auto i = std::get_if<long long>(&value)) return static_cast<double>(*i);
    }
    return std::get<T>(value);
  }
};
struct Args {
  core::ArgValues values;
  ArgRef operator[](const std::string& dest) const { return {values.at(dest)}; }
};
Args _parseOrExit(const core::ArgParser& p, int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto outcome = p.parse(args);
  if (!outcome.values) core::exit_with(outcome);
  return {std::move(*outcome.values)};
}

const char* PROG = "extension_host";

struct Options {
  fs::path dataDir;
  fs::path runtimeDir;
  fs::path bundleDir;
  platform::Size screen;
  bool beta = false;
};

Options _parse(int argc, char** argv) {
  using core::ArgType;
  core::ArgParser p(PROG, "Hosts the Quillomark panel and answers commands on standard input");
  p.add({.name = "--data-dir", .type = ArgType::string,
         .help = "the user's data folder (default: $XDG_DATA_HOME or ~/.local/share)"});
  p.add({.name = "--runtime-dir", .type = ArgType::string,
         .help = "the user's folder for live sockets (default: $XDG_RUNTIME_DIR or /tmp/quillomark-run-UID)"});
  p.add({.name = "--bundle", .type = ArgType::string, .help = "the extension's bundle folder",
         .default_value = QM_EXTENSION_BUNDLE_DIR});
  p.add({.name = "--screen", .type = ArgType::string, .help = "the main screen's visible size",
         .default_value = "1440x900", .metavar = "WIDTHxHEIGHT"});
  p.add({.name = "--beta", .type = ArgType::flag, .help = "run as a beta build (QMBetaBuild)"});
  const Args args = _parseOrExit(p, argc, argv);

  Options o;
  o.dataDir = args["data_dir"].is_null() ? platform::userDataFolder() : fs::path(args["data_dir"].get<std::string>());
  o.runtimeDir =
      args["runtime_dir"].is_null() ? platform::userRuntimeFolder() : fs::path(args["runtime_dir"].get<std::string>());
  o.bundleDir = args["bundle"].get<std::string>();
  o.beta = args["beta"].get<bool>();
  double w = 0, h = 0;
  char x = 0;
  std::istringstream in(args["screen"].get<std::string>());
  if (!(in >> w >> x >> h) || x != 'x' || !(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) {
    std::string text = p.usage() + PROG + ": error: argument --screen: expected WIDTHxHEIGHT\n";
    std::fputs(text.c_str(), stderr);
    std::exit(2);
  }
  o.screen = {w, h};
  return o;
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

}  // namespace

int main(int argc, char** argv) {
  core::ignore_sigpipe();
  const Options options = _parse(argc, argv);

  try {
    platform::EventLoop loop;
    platform::FileSharedStore store(options.dataDir / "quillomark" / "group-containers");
    platform::SocketNotificationCenter notifications(options.runtimeDir / "quillomark-notify");
    platform::StandardLog log;
    platform::ScriptedAlerts alerts(loop);
    platform::RegistryWorkspace workspace(options.runtimeDir / "quillomark-apps", loop);
    platform::Bundle loaded = platform::Bundle::load(options.bundleDir);
    std::map<std::string, platform::DefaultsValue, std::less<>> info;
    for (const char* key : {"ProExtensionPrincipalViewControllerClass", "QMBetaBuild", "CFBundleVersion"})
      if (auto v = loaded.objectForInfoDictionaryKey(key)) info.emplace(key, *v);
    if (options.beta) info.insert_or_assign("QMBetaBuild", platform::DefaultsValue(true));
    const platform::Bundle bundle(loaded.strings(), std::move(info));
    const platform::Screen screen{platform::Rect{{0, 0}, options.screen}};
    const platform::Symbols symbols;
    platform::Application application;
    platform::ScriptedSavePanels savePanels(loop);
    // The preview plays on a clock of its own that only the `advance`
    // command moves, so a run shows the same playhead every time.
    platform::ManualMainQueue mediaClock;
    platform::FfprobeMediaProbe mediaProbe;
    platform::StandInPlayerFactory mediaPlayers(mediaClock, mediaProbe);
    const platform::Platform p{store,  notifications, loop,        log,        alerts,      workspace,    bundle,
                               screen, symbols,       application, savePanels, &mediaProbe, &mediaPlayers};

    // The principal classes this host can make, by the name Info.json gives.
    const std::map<std::string, quillomark::host::HostSession::Factory> classes = {
        {"QuillomarkExtensionViewController",
         [](const platform::Platform& pl) {
           auto vc = extension::QuillomarkExtensionViewController::create(pl);
           vc->hostObject = platform::ProExtensionHost{"extension_host", "1"};
           return vc;
         }},
    };
    auto principal = bundle.objectForInfoDictionaryKey("ProExtensionPrincipalViewControllerClass");
    auto name = principal ? principal->asString() : std::nullopt;
    auto it = name ? classes.find(*name) : classes.end();
    if (it == classes.end())
      return _fail("the bundle names no principal view controller this host knows (" + name.value_or("none") + ")");

    quillomark::host::HostSession session(p, loop, alerts, savePanels, mediaClock);
    session.start(it->second);

    const int stop = ::eventfd(0, EFD_CLOEXEC);
    if (stop < 0) return _fail("cannot make an eventfd");
    std::thread reader([&session, stop] { _readCommands(session, stop); });
    loop.run();
    const std::uint64_t one = 1;
    (void)!::write(stop, &one, sizeof one);
    reader.join();
    ::close(stop);
    return 0;
  } catch (const std::exception& e) {
    return _fail(e.what());
  }
}
