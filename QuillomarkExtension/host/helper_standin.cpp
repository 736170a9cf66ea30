// helper_standin: plays the helper application's end of the messaging, for
// tests and the demo. One command per run:
//
//   post NAME                    posts a notification ("stateUpdate" is
//                                short for com.orvelle.Quillomark.stateUpdate)
//   set KEY VALUE [--type T]     writes a shared key (string, int, double,
//                                bool or json)
//   get KEY                      prints a shared key's value as JSON
//   remove KEY                   removes a shared key
//   publish-state JSON [--raw]   writes the work state and posts stateUpdate
//                                (--raw: also a document that does not decode)
//   observe NAMES [--count N] [--timeout S]
//                                prints "ready", then every notification of
//                                the comma-separated names as it arrives
//   container                    prints the App Group's container folder
//   run-app [--seconds S]        counts as the running helper application
//                                until it ends (S seconds, or a signal)
//
// Options of every command: --data-dir, --runtime-dir (as extension_host).
// Exit codes: 0 done; 1 a failure (no store, a state that does not decode,
// a timeout); 2 a rejected command line.
#include <signal.h>

#include <cmath>
#include <ctime>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>
#include <thread>
#include <vector>

#include "Env.hpp"
#include "ExtensionIPCManager.hpp"
#include "ExtensionViewState.hpp"
#include "SharedSettings.hpp"
#include "core/cli.hpp"
#include "core/log.hpp"
#include "platform/file_shared_store.hpp"
#include "platform/private_folder.hpp"
#include "platform/socket_notification_center.hpp"
#include "platform/workspace.hpp"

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

const std::string PROG = "helper_standin";

struct Folders {
  fs::path dataDir;
  fs::path runtimeDir;
  fs::path storeRoot() const { return dataDir / "quillomark" / "group-containers"; }
  fs::path notifyFolder() const { return runtimeDir / "quillomark-notify"; }
  fs::path appsFolder() const { return runtimeDir / "quillomark-apps"; }
};

core::ArgParser _parser(const std::string& command, const std::string& description) {
  using core::ArgType;
  core::ArgParser p(PROG + " " + command, description);
  p.add({.name = "--data-dir", .type = ArgType::string, .help = "the user's data folder"});
  p.add({.name = "--runtime-dir", .type = ArgType::string, .help = "the user's folder for live sockets"});
  return p;
}

Folders _folders(const Args& args) {
  Folders f;
  f.dataDir = args["data_dir"].is_null() ? platform::userDataFolder() : fs::path(args["data_dir"].get<std::string>());
  f.runtimeDir =
      args["runtime_dir"].is_null() ? platform::userRuntimeFolder() : fs::path(args["runtime_dir"].get<std::string>());
  return f;
}

std::string _fullName(const std::string& name) {
  return name.find('.') == std::string::npos ? extension::ExtensionIPCManager::notificationName(name) : name;
}

int _fail(const std::string& message) {
  core::write_line(stderr, "[helper] ", message);
  return 1;
}

std::shared_ptr<platform::UserDefaults> _suite(const Folders& f) {
  platform::FileSharedStore store(f.storeRoot());
  return store.openSuite(extension::Env::appGroupID);
}

std::vector<std::string> _splitNames(const std::string& names) {
  std::vector<std::string> out;
  std::stringstream in(names);
  for (std::string n; std::getline(in, n, ',');)
    if (!n.empty()) out.push_back(_fullName(n));
  return out;
}

int _post(int argc, char** argv) {
  auto p = _parser("post", "Posts one notification");
  p.add({.name = "name", .help = "notification name (a short name gets the panel's prefix)"});
  const auto args = _parseOrExit(p, argc, argv);
  const Folders f = _folders(args);
  platform::SocketNotificationCenter center(f.notifyFolder());
  center.postNotification(_fullName(args["name"].get<std::string>()));
  return 0;
}

int _set(int argc, char** argv) {
  auto p = _parser("set", "Writes one shared key");
  p.add({.name = "key", .help = "the key"});
  p.add({.name = "value", .help = "the value"});
  p.add({.name = "--type", .help = "the value's type", .default_value = "string",
         .choices = {"string", "int", "double", "bool", "json"}});
  const auto args = _parseOrExit(p, argc, argv);
  const std::string type = args["type"].get<std::string>();
  const std::string text = args["value"].get<std::string>();
  platform::DefaultsValue value;
  try {
    if (type == "string") value = platform::DefaultsValue(text);
    else if (type == "json") value = platform::DefaultsValue::fromJson(text);
    else {
      platform::DefaultsValue parsed = platform::DefaultsValue::fromJson(text);
      if (type == "int" && parsed.isInteger()) value = parsed;
      else if (type == "double" && parsed.isNumber()) value = platform::DefaultsValue(*parsed.asDouble());
      else if (type == "bool" && parsed.isBool()) value = parsed;
      else throw std::invalid_argument("not a " + type);
    }
  } catch (const std::exception& e) {
    return _fail("cannot read the value as " + type + ": " + e.what());
  }
  auto d = _suite(_folders(args));
  if (!d) return _fail("the shared defaults cannot be opened");
  d->setObject(args["key"].get<std::string>(), value);
  return 0;
}

int _get(int argc, char** argv) {
  auto p = _parser("get", "Prints one shared key as JSON");
  p.add({.name = "key", .help = "the key"});
  const auto args = _parseOrExit(p, argc, argv);
  auto d = _suite(_folders(args));
  if (!d) return _fail("the shared defaults cannot be opened");
  auto v = d->objectForKey(args["key"].get<std::string>());
  if (!v) return _fail("no value");
  core::write_line(stdout, "", v->toJson());
  return 0;
}

int _remove(int argc, char** argv) {
  auto p = _parser("remove", "Removes one shared key");
  p.add({.name = "key", .help = "the key"});
  const auto args = _parseOrExit(p, argc, argv);
  auto d = _suite(_folders(args));
  if (!d) return _fail("the shared defaults cannot be opened");
  d->removeObjectForKey(args["key"].get<std::string>());
  return 0;
}

int _publishState(int argc, char** argv) {
  auto p = _parser("publish-state", "Publishes a work state document");
  p.add({.name = "json", .help = "the work state document"});
  p.add({.name = "--raw", .type = core::ArgType::flag, .help = "publish it even when it does not decode"});
  const auto args = _parseOrExit(p, argc, argv);
  const std::string json = args["json"].get<std::string>();
  if (!args["raw"].get<bool>()) {
    try {
      extension::decodeWorkState(json);
    } catch (const extension::WorkStateDecodeError& e) {
      return _fail(std::string("not a work state: ") + e.what());
    }
  }
  const Folders f = _folders(args);
  auto d = _suite(f);
  if (!d) return _fail("the shared defaults cannot be opened");
  d->setString(extension::SettingsKey::sharedState, json);
  platform::SocketNotificationCenter center(f.notifyFolder());
  center.postNotification(extension::ExtensionIPCManager::notificationName("stateUpdate"));
  return 0;
}

int _observe(int argc, char** argv) {
  auto p = _parser("observe", "Prints notifications as they arrive");
  p.add({.name = "names", .help = "comma-separated notification names"});
  p.add({.name = "--count", .type = core::ArgType::integer, .help = "stop after this many", .default_value = 1});
  p.add({.name = "--timeout", .type = core::ArgType::number, .help = "give up after this many seconds",
         .default_value = 10.0});
  const auto args = _parseOrExit(p, argc, argv);
  const long long count = args["count"].get<long long>();
  const double timeout = args["timeout"].get<double>();
  if (count < 1 || !(timeout > 0) || timeout > 86400) {
    std::string text = p.usage() + PROG + " observe: error: --count must be at least 1, --timeout within (0, 86400]\n";
    std::fputs(text.c_str(), stderr);
    return 2;
  }
  const Folders f = _folders(args);
  platform::SocketNotificationCenter center(f.notifyFolder());
  std::mutex m;
  std::condition_variable cv;
  long long seen = 0;
  std::vector<std::unique_ptr<platform::NotificationCenter::Observation>> observations;
  for (const auto& name : _splitNames(args["names"].get<std::string>()))
    observations.push_back(center.addObserver(name, [&](const std::string& n) {
      std::lock_guard<std::mutex> lock(m);
      if (seen >= count) return;
      core::write_line(stdout, "", n);
      ++seen;
      cv.notify_all();
    }));
  core::write_line(stdout, "", "ready");
  std::unique_lock<std::mutex> lock(m);
  const bool done = cv.wait_for(lock, std::chrono::duration<double>(timeout), [&] { return seen >= count; });
  lock.unlock();
  observations.clear();
  return done ? 0 : _fail("timeout");
}

int _container(int argc, char** argv) {
  auto p = _parser("container", "Prints the App Group's container folder");
  const auto args = _parseOrExit(p, argc, argv);
  platform::FileSharedStore store(_folders(args).storeRoot());
  auto dir = store.containerURL(extension::Env::appGroupID);
  if (!dir) return _fail("the App Group has no container");
  core::write_line(stdout, "", dir->string());
  return 0;
}

int _runApp(int argc, char** argv) {
  auto p = _parser("run-app", "Counts as the running helper application");
  p.add({.name = "--seconds", .type = core::ArgType::number, .help = "how long (default: until a signal)",
         .default_value = 86400.0});
  const auto args = _parseOrExit(p, argc, argv);
  const double seconds = args["seconds"].get<double>();
  const Folders f = _folders(args);
  const std::string bundle_id(extension::Env::helperBundleIdentifier());
  // A stop signal is waited for, not handled, so the registration is
  // always removed on the way out.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  ::sigprocmask(SIG_BLOCK, &stops, nullptr);
  auto registration = platform::RegistryWorkspace::registerApplication(f.appsFolder(), bundle_id);
  core::write_line(stdout, "", "ready");
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    const double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    timespec wait{static_cast<time_t>(left), static_cast<long>((left - std::floor(left)) * 1e9)};
    const int sig = ::sigtimedwait(&stops, nullptr, &wait);
    if (sig == SIGTERM || sig == SIGINT) break;
  }
  return 0;
}

void _usage() {
  std::fputs(("usage: " + PROG +
              " {post,set,get,remove,publish-state,observe,container,run-app} ... [--data-dir DIR] "
              "[--runtime-dir DIR]\n")
                 .c_str(),
             stderr);
}

}  // namespace

int main(int argc, char** argv) {
  core::ignore_sigpipe();
  if (argc < 2) {
    _usage();
    return 2;
  }
  const std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    std::fputs(("usage: " + PROG + " COMMAND ...  (post, set, get, remove, publish-state, observe, container, "
                                   "run-app; COMMAND --help for each)\n")
                   .c_str(),
               stdout);
    return 0;
  }
  // The command's own parser sees its name as the program.
  int sub_argc = argc - 1;
  char** sub_argv = argv + 1;
  try {
    if (command == "post") return _post(sub_argc, sub_argv);
    if (command == "set") return _set(sub_argc, sub_argv);
    if (command == "get") return _get(sub_argc, sub_argv);
    if (command == "remove") return _remove(sub_argc, sub_argv);
    if (command == "publish-state") return _publishState(sub_argc, sub_argv);
    if (command == "observe") return _observe(sub_argc, sub_argv);
    if (command == "container") return _container(sub_argc, sub_argv);
    if (command == "run-app") return _runApp(sub_argc, sub_argv);
  } catch (const std::exception& e) {
    return _fail(e.what());
  }
  _usage();
  std::fputs((PROG + ": error: unknown command " + command + "\n").c_str(), stderr);
  return 2;
}
