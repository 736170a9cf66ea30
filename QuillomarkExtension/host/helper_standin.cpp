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
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/cli.hpp"
#include "core/log.hpp"
#include "panel/ExtensionIPCManager.hpp"
#include "panel/ExtensionViewState.hpp"
#include "platform/file_shared_store.hpp"
#include "platform/private_folder.hpp"
#include "platform/socket_notification_center.hpp"
#include "platform/workspace.hpp"
#include "settings/Env.hpp"
#include "settings/SharedSettings.hpp"

namespace fs = std::filesystem;
namespace core = quillomark::core;
namespace platform = quillomark::platform;
namespace extension = quillomark::extension;

namespace {

// Used as the parser's program name for each command ("helper_standin post", ...) and in the usage
// lines.
const std::string PROG = "helper_standin";

// The folders every command takes; a folder not given is the user's own.
struct FolderOptions {
  // An empty optional means the default folder: `_folders` then falls back to
  // `platform::userDataFolder()` or `platform::userRuntimeFolder()`.
  std::optional<std::string> dataDir;
  std::optional<std::string> runtimeDir;
};

// Resolved folders; all other paths are derived from these two. For example, a data dir of /d
// gives the store root /d/quillomark/group-containers, and a runtime dir of /r gives
// /r/quillomark-notify and /r/quillomark-apps. Two runs given the same folders therefore reach the
// same store and the same notification folder.
struct Folders {
  fs::path dataDir;
  fs::path runtimeDir;
  fs::path storeRoot() const { return dataDir / "quillomark" / "group-containers"; }
  fs::path notifyFolder() const { return runtimeDir / "quillomark-notify"; }
  fs::path appsFolder() const { return runtimeDir / "quillomark-apps"; }
};

// A command's line with the folder options first; `Options` keeps them in
// a member `folders`.
template <class Options>
core::CommandLine<Options> _commandLine(const std::string& command, const std::string& description) {
  using core::ArgType;
  // The parser is named after the program and the command, so help and errors read "helper_standin
  // set ...".
  core::CommandLine<Options> cl(PROG + " " + command, description);
  // The two folder options are registered before any option of the command's own. Every options
  // struct must therefore have a `folders` member of type `FolderOptions`.
  cl.option({.name = "--data-dir", .type = ArgType::string, .help = "the user's data folder"},
            [](Options& o, const core::ArgValue& v) { core::assign_arg(o.folders.dataDir, v); })
      .option({.name = "--runtime-dir", .type = ArgType::string, .help = "the user's folder for live sockets"},
              [](Options& o, const core::ArgValue& v) { core::assign_arg(o.folders.runtimeDir, v); });
  return cl;
}

Folders _folders(const FolderOptions& o) {
  Folders f;
  f.dataDir = o.dataDir ? fs::path(*o.dataDir) : platform::userDataFolder();
  f.runtimeDir = o.runtimeDir ? fs::path(*o.runtimeDir) : platform::userRuntimeFolder();
  return f;
}

// A name with no dot counts as short and gets the panel's prefix through `notificationName`, so
// "stateUpdate" becomes the full name. A name holding any dot passes through unchanged.
std::string _fullName(const std::string& name) {
  return name.find('.') == std::string::npos ? extension::ExtensionIPCManager::notificationName(name) : name;
}

// Writes the message to stderr with a "[helper] " prefix and returns 1, the failure exit code, so
// callers can write `return _fail(...)`.
int _fail(const std::string& message) {
  core::write_line(stderr, "[helper] ", message);
  return 1;
}

// Opens the App Group's suite in a store rooted at `storeRoot()`. The result can be null, and
// every caller checks for that before use.
std::shared_ptr<platform::UserDefaults> _suite(const Folders& f) {
  platform::FileSharedStore store(f.storeRoot());
  return store.openSuite(extension::Env::appGroupID);
}

// Splits on commas, skips empty pieces and expands each short name. For example,
// "stateUpdate,,x.y" yields two names: the prefixed stateUpdate and "x.y".
std::vector<std::string> _splitNames(const std::string& names) {
  std::vector<std::string> out;
  std::stringstream in(names);
  // An empty piece is skipped here so that an empty name never reaches `addObserver`.
  for (std::string n; std::getline(in, n, ',');)
    if (!n.empty()) out.push_back(_fullName(n));
  return out;
}

struct PostOptions {
  FolderOptions folders;
  std::string name;
};

int _post(int argc, char** argv) {
  auto cl = _commandLine<PostOptions>("post", "Posts one notification");
  cl.option({.name = "name", .help = "notification name (a short name gets the panel's prefix)"}, &PostOptions::name);
  const PostOptions o = cl.parse_or_exit(argc, argv);
  // The notification center lives in the runtime folder, so `post` only reaches observers using
  // the same --runtime-dir.
  platform::SocketNotificationCenter center(_folders(o.folders).notifyFolder());
  center.postNotification(_fullName(o.name));
  return 0;
}

struct SetOptions {
  FolderOptions folders;
  std::string key;
  std::string value;
  std::string type;
};

int _set(int argc, char** argv) {
  auto cl = _commandLine<SetOptions>("set", "Writes one shared key");
  cl.option({.name = "key", .help = "the key"}, &SetOptions::key)
      .option({.name = "value", .help = "the value"}, &SetOptions::value)
      .option({.name = "--type", .help = "the value's type", .default_value = "string",
               .choices = {"string", "int", "double", "bool", "json"}},
              &SetOptions::type);
  const SetOptions o = cl.parse_or_exit(argc, argv);
  const std::string& type = o.type;
  const std::string& text = o.value;
  platform::DefaultsValue value;
  try {
    // "string" stores the text verbatim with no JSON parsing, so quotes and braces are kept as
    // typed.
    if (type == "string") value = platform::DefaultsValue(text);
    else if (type == "json") value = platform::DefaultsValue::fromJson(text);
    else {
      // int, double and bool are read as JSON and then checked for kind. For example, "3.5" as int
      // throws "not a int", and "true" as int fails too.
      platform::DefaultsValue parsed = platform::DefaultsValue::fromJson(text);
      if (type == "int" && parsed.isInteger()) value = parsed;
      else if (type == "double" && parsed.isNumber()) value = platform::DefaultsValue(*parsed.asDouble());
      else if (type == "bool" && parsed.isBool()) value = parsed;
      else throw std::invalid_argument("not a " + type);
    }
  } catch (const std::exception& e) {
    // Any exception from the parsing ends the command with exit 1, and nothing is written.
    return _fail("cannot read the value as " + type + ": " + e.what());
  }
  // The value is fully checked before the store is opened, so a bad value never touches the shared
  // defaults.
  auto d = _suite(_folders(o.folders));
  if (!d) return _fail("the shared defaults cannot be opened");
  d->setObject(o.key, value);
  return 0;
}

// get and remove: one key.
struct KeyOptions {
  FolderOptions folders;
  std::string key;
};

// Shared by `get` and `remove`, which take the same single key argument.
KeyOptions _parseKey(const std::string& command, const std::string& description, int argc, char** argv) {
  auto cl = _commandLine<KeyOptions>(command, description);
  cl.option({.name = "key", .help = "the key"}, &KeyOptions::key);
  return cl.parse_or_exit(argc, argv);
}

int _get(int argc, char** argv) {
  const KeyOptions o = _parseKey("get", "Prints one shared key as JSON", argc, argv);
  auto d = _suite(_folders(o.folders));
  if (!d) return _fail("the shared defaults cannot be opened");
  auto v = d->objectForKey(o.key);
  // An absent key is a failure (exit 1), so callers can tell "missing" from a stored null.
  if (!v) return _fail("no value");
  core::write_line(stdout, "", v->toJson());
  return 0;
}

int _remove(int argc, char** argv) {
  const KeyOptions o = _parseKey("remove", "Removes one shared key", argc, argv);
  auto d = _suite(_folders(o.folders));
  if (!d) return _fail("the shared defaults cannot be opened");
  // No check is made that the key existed; removing an absent key still exits 0.
  d->removeObjectForKey(o.key);
  return 0;
}

struct PublishStateOptions {
  FolderOptions folders;
  std::string json;
  bool raw = false;
};

int _publishState(int argc, char** argv) {
  auto cl = _commandLine<PublishStateOptions>("publish-state", "Publishes a work state document");
  cl.option({.name = "json", .help = "the work state document"}, &PublishStateOptions::json)
      .option({.name = "--raw", .type = core::ArgType::flag, .help = "publish it even when it does not decode"},
              &PublishStateOptions::raw);
  const PublishStateOptions o = cl.parse_or_exit(argc, argv);
  // Without --raw the document must decode. The decoded value is discarded; only the check
  // matters. Only `WorkStateDecodeError` is caught here, and any other exception reaches `main`'s
  // catch.
  if (!o.raw) {
    try {
      extension::decodeWorkState(o.json);
    } catch (const extension::WorkStateDecodeError& e) {
      return _fail(std::string("not a work state: ") + e.what());
    }
  }
  const Folders f = _folders(o.folders);
  auto d = _suite(f);
  if (!d) return _fail("the shared defaults cannot be opened");
  // The state is written before the notification is posted, so an observer that reads the key on
  // "stateUpdate" sees the new document.
  d->setString(extension::SettingsKey::sharedState, o.json);
  platform::SocketNotificationCenter center(f.notifyFolder());
  center.postNotification(extension::ExtensionIPCManager::notificationName("stateUpdate"));
  return 0;
}

struct ObserveOptions {
  FolderOptions folders;
  std::string names;
  // By default `observe` waits for one notification for up to 10 seconds.
  long long count = 1;
  double timeout = 10.0;
};

int _observe(int argc, char** argv) {
  auto cl = _commandLine<ObserveOptions>("observe", "Prints notifications as they arrive");
  cl.option({.name = "names", .help = "comma-separated notification names"}, &ObserveOptions::names)
      .option({.name = "--count", .type = core::ArgType::integer, .help = "stop after this many", .default_value = 1},
              &ObserveOptions::count)
      .option({.name = "--timeout", .type = core::ArgType::number, .help = "give up after this many seconds",
               .default_value = 10.0},
              &ObserveOptions::timeout)
      .check([](const ObserveOptions& o) -> std::optional<std::string> {
        // `!(o.timeout > 0)` also rejects a NaN timeout, which a plain `o.timeout <= 0` would let
        // through.
        if (o.count < 1 || !(o.timeout > 0) || o.timeout > 86400)
          return "--count must be at least 1, --timeout within (0, 86400]";
        return std::nullopt;
      });
  const ObserveOptions o = cl.parse_or_exit(argc, argv);
  const long long count = o.count;
  platform::SocketNotificationCenter center(_folders(o.folders).notifyFolder());
  // `m` guards `seen`, which the observer callbacks and the waiting code below both touch. `cv`
  // wakes the waiter when `seen` changes.
  std::mutex m;
  std::condition_variable cv;
  long long seen = 0;
  std::vector<std::unique_ptr<platform::NotificationCenter::Observation>> observations;
  for (const auto& name : _splitNames(o.names))
    observations.push_back(center.addObserver(name, [&](const std::string& n) {
      std::lock_guard<std::mutex> lock(m);
      // Once `count` notifications have been printed, later ones are dropped, so the output holds
      // exactly `count` names.
      if (seen >= count) return;
      core::write_line(stdout, "", n);
      ++seen;
      cv.notify_all();
    }));
  // "ready" is printed only after every observer has been added, so a caller that waits for it
  // before posting cannot lose a notification.
  core::write_line(stdout, "", "ready");
  std::unique_lock<std::mutex> lock(m);
  // `wait_for` with a predicate returns true as soon as `seen` reaches `count`. It returns false
  // only if the timeout passes first.
  const bool done = cv.wait_for(lock, std::chrono::duration<double>(o.timeout), [&] { return seen >= count; });
  lock.unlock();
  // The observations are dropped while `m`, `cv` and `seen` still exist, because the callbacks
  // capture all three by reference.
  observations.clear();
  return done ? 0 : _fail("timeout");
}

struct ContainerOptions {
  FolderOptions folders;
};

int _container(int argc, char** argv) {
  // `container` only resolves and prints the folder; it neither opens the suite nor writes
  // anything.
  const auto cl = _commandLine<ContainerOptions>("container", "Prints the App Group's container folder");
  const ContainerOptions o = cl.parse_or_exit(argc, argv);
  platform::FileSharedStore store(_folders(o.folders).storeRoot());
  auto dir = store.containerURL(extension::Env::appGroupID);
  if (!dir) return _fail("the App Group has no container");
  core::write_line(stdout, "", dir->string());
  return 0;
}

struct RunAppOptions {
  FolderOptions folders;
  // The default of 86400 seconds (one day) stands in for "until a signal".
  double seconds = 86400.0;
};

int _runApp(int argc, char** argv) {
  auto cl = _commandLine<RunAppOptions>("run-app", "Counts as the running helper application");
  cl.option({.name = "--seconds", .type = core::ArgType::number, .help = "how long (default: until a signal)",
             .default_value = 86400.0},
            &RunAppOptions::seconds)
      .check([](const RunAppOptions& o) -> std::optional<std::string> {
        // NaN or a huge wait would overflow the deadline's clock arithmetic.
        if (!(o.seconds >= 0) || o.seconds > 86400 * 365.0) return "--seconds must be within [0, 31536000]";
        return std::nullopt;
      });
  const RunAppOptions o = cl.parse_or_exit(argc, argv);
  const double seconds = o.seconds;
  const Folders f = _folders(o.folders);
  const std::string bundle_id(extension::Env::helperBundleIdentifier());
  // A stop signal is waited for, not handled, so the registration is
  // always removed on the way out.
  sigset_t stops;
  // The stops are blocked before the registration is made, so a SIGTERM or SIGINT arriving at any
  // point afterwards stays pending for `sigtimedwait` rather than taking its default action.
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  ::sigprocmask(SIG_BLOCK, &stops, nullptr);
  auto registration = platform::RegistryWorkspace::registerApplication(f.appsFolder(), bundle_id);
  // "ready" comes after the registration, so a caller that sees it can rely on the helper counting
  // as running.
  core::write_line(stdout, "", "ready");
  // `steady_clock` keeps the deadline unaffected by changes to the wall clock.
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    const double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    // Splits the remaining time into seconds and nanoseconds: for example, 2.75 s becomes {2,
    // 750000000}.
    timespec wait{static_cast<time_t>(left), static_cast<long>((left - std::floor(left)) * 1e9)};
    // `sigtimedwait` returns -1 on timeout or on an interruption by another signal. The loop then
    // recomputes `left`, so an early wake waits only for the remaining time.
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
  // With SIGPIPE ignored, a reader that closes its end of a pipe makes writes fail instead of
  // ending the process.
  core::ignore_sigpipe();
  if (argc < 2) {
    _usage();
    return 2;
  }
  // The command is the first argument; the options after it belong to that command's parser.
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
  // For example, "helper_standin get k" gives `sub_argc` 2 and `sub_argv` {"get", "k"}.
  char** sub_argv = argv + 1;
  // Any exception escaping a command is reported through `_fail` and ends the run with exit 1.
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
  // Only a command name matching none of the above reaches this point, and it exits with 2 like
  // any rejected command line.
  _usage();
  std::fputs((PROG + ": error: unknown command " + command + "\n").c_str(), stderr);
  return 2;
}
