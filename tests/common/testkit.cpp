/*
 * Implements the shared test helpers: scratch folders that remove themselves, runs of the built
 * tools with a timeout and a private work folder, fixture checks on outputs and untouched inputs,
 * special files, generated audio and WAV files, and callbacks run in a private mount namespace.
 * run_tool is the hub: ToolTest::run adds HOME and the test's work folder and then calls it, and
 * give_work_folder decides whether a fresh work folder is made. The child-process helpers report
 * back through a pipe in a small text format that the parent parses.
 */
#include "testkit.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>

#include "core/work_folder.hpp"

namespace quillomark::testkit {

namespace {

// An unset or empty TMPDIR both fall back to the library's temporary directory.
fs::path temporary_root() {
  const char* base = std::getenv("TMPDIR");
  return base && *base ? fs::path(base) : fs::temp_directory_path();
}

// The folder an environment variable names, else /tmp.
fs::path named_or_tmp(const char* variable) {
  const char* named = std::getenv(variable);
  return named && *named ? fs::path(named) : fs::path("/tmp");
}

}  // namespace

TempDir::TempDir() : TempDir(temporary_root()) {}

SocketTempDir::SocketTempDir() : TempDir(named_or_tmp("QM_TEST_SOCKET_DIR")) {}

ReachableTempDir::ReachableTempDir() : TempDir(named_or_tmp("QM_TEST_REACHABLE_DIR")) {}

// Tries up to 100 random names under `root`. mkdir fails on an existing name, so a collision
// simply moves on to another name; after 100 failures it throws.
TempDir::TempDir(const fs::path& root) {
  std::random_device rd;
  for (int i = 0; i < 100; ++i) {
    fs::path p = root / ("qmtest-" + std::to_string(rd()) + std::to_string(rd()));
    // Owner-only whatever the umask: the tools refuse a work folder below a
    // folder others may write, and a umask of 002 (a desktop's) would make
    // this one writable by the user's group.
    if (::mkdir(p.c_str(), 0700) == 0) {
      ::chmod(p.c_str(), 0700);  // a umask may take the owner's own bits too
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

// Gives path_ its owner bits back first, so remove_all can list and empty it even if they were
// taken away. The error_code forms keep the destructor from throwing.
TempDir::~TempDir() {
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

fs::path bin_path(const std::string& tool) { return fs::path(QM_BIN_DIR) / tool; }
fs::path lib_path(const std::string& file) { return fs::path(QM_LIB_DIR) / file; }
fs::path fixture(const std::string& name) { return fs::path(QM_FIXTURES_DIR) / name; }

namespace {

fs::path dtd_dir() {
  const char* named = std::getenv("QM_DTD_DIR");
  // An unset or empty QM_DTD_DIR both use the built-in default.
  if (named == nullptr || *named == '\0') return QM_DTD_DIR;
  return fs::path(QM_SOURCE_DIR) / named;  // an absolute path stays as it is
}

}  // namespace

// Keeps what follows the first dot: "1.11" gives minor "11" and FCPXMLv1_11.dtd; a version with no
// dot, such as "11", is used whole.
fs::path dtd_path(const std::string& version) {
  std::string v = version;
  auto dot = v.find('.');
  std::string minor = dot == std::string::npos ? v : v.substr(dot + 1);
  return dtd_dir() / ("FCPXMLv1_" + minor + ".dtd");
}

// Matches on the name alone, so an entry with any value, even an empty one, counts as naming the
// folder.
bool names_work_folder(const core::ProcessOptions& opts) {
  for (const auto& [name, value] : opts.env)
    if (name == core::WORK_FOLDER_VARIABLE) return true;
  return false;
}

void give_work_folder(core::ProcessOptions& opts, const fs::path& folder) {
  // A caller's own entry wins; in that case `folder` is neither made nor added.
  if (names_work_folder(opts)) return;
  core::private_work_folder(folder, true);
  opts.env.emplace_back(std::string(core::WORK_FOLDER_VARIABLE), folder.string());
}

core::ProcessResult run_tool(const std::string& tool, const std::vector<std::string>& args,
                             const core::ProcessOptions& opts) {
  std::vector<std::string> argv{bin_path(tool).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  core::ProcessOptions with_timeout = opts;
  std::optional<TempDir> work;
  // `work` lives until run_tool returns, so the fresh folder and whatever the run left in it are
  // removed only after the process has ended.
  if (!names_work_folder(opts)) give_work_folder(with_timeout, work.emplace() / "work");
  if (!with_timeout.timeout) with_timeout.timeout = TOOL_TIMEOUT;
  core::ProcessResult r = core::run_process(argv, with_timeout);
  // A hung run adds a failure that shows the whole command line, but its result is still returned
  // for the caller's own checks.
  if (r.timed_out) {
    std::string line = tool;
    for (const auto& a : args) line += " " + a;
    ADD_FAILURE() << "hung (killed after " << with_timeout.timeout->count() << " ms): " << line;
  }
  return r;
}

fs::path ToolTest::home() const {
  // Owner-only as the scratch folder: a tool may make its work folder in it.
  const fs::path h = scratch_ / "home";
  // EEXIST is accepted, so every call after the first just returns the existing folder.
  if (::mkdir(h.c_str(), 0700) != 0 && errno != EEXIST) throw std::runtime_error("cannot create " + h.string());
  return h;
}

core::ProcessResult ToolTest::run(const std::string& tool, const std::vector<std::string>& args,
                                  core::ProcessOptions opts) const {
  // HOME is appended before give_work_folder runs, and a work folder already named in `opts` is
  // left as the caller set it.
  opts.env.emplace_back("HOME", home().string());
  give_work_folder(opts, work_folder());
  return run_tool(tool, args, opts);
}

void ToolTest::expect_folder_outputs_refused(
    const std::string& name, const std::function<core::ProcessResult(const std::string&)>& run_with) const {
  // Each ending makes the output name a folder; the test also checks that file("new") was never
  // made, which shows the refusal came before any parent folder was created.
  for (const char* end : {"/", "/.", "/.."}) {
    const std::string output = file("new").string() + "/" + name + end;
    SCOPED_TRACE(output);
    const core::ProcessResult r = run_with(output);
    EXPECT_NE(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("출력 경로가 일반 파일이 아님 (폴더): " + output), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(file("new")));
  }
}

void ToolTest::expect_missing_output_folders_made(const std::string& name,
                                                  const std::function<core::ProcessResult(const fs::path&)>& run_with,
                                                  const std::function<void(const fs::path&)>& check) const {
  // Makes the work folder private first, so the second case's "sub" is made inside an existing
  // private folder.
  core::private_work_folder(work_folder(), true);
  struct Case {
    fs::path output;
    std::vector<fs::path> made;
    unsigned folder_mode;
  };
  const Case cases[] = {
      {file("new") / "deeper" / name, {file("new"), file("new") / "deeper"}, 0775},
      {work_folder() / "sub" / name, {work_folder() / "sub"}, 0700},
  };
  // Under umask 002, a folder made with mode 0777 comes out 0775, which is what the first case
  // expects; the old umask is restored after the loop.
  const mode_t before = ::umask(002);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const core::ProcessResult r = run_with(c.output);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // A failed run leaves no output to inspect, so the remaining checks are skipped rather than
    // piling up failures.
    if (r.exit_code != 0) continue;
    check(c.output);
    for (const fs::path& folder : c.made) {
      EXPECT_EQ(fs::status(folder).permissions(), static_cast<fs::perms>(c.folder_mode)) << folder;
    }
    // Only the work-folder case expects the output itself to be 0600.
    if (c.folder_mode == 0700) {
      EXPECT_EQ(fs::status(c.output).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
  }
  ::umask(before);
}

UnchangedFiles::Snapshot UnchangedFiles::take(const fs::path& p) {
  Snapshot s;
  s.path = p;
  struct stat st {};
  // lstat records a symlink as itself, not its target; a missing path stays with exists false and
  // every other field empty.
  if (::lstat(p.c_str(), &st) != 0) return s;
  s.exists = true;
  // Only the file-type bits are kept, so a chmod alone never counts as a change.
  s.mode = st.st_mode & S_IFMT;
  s.rdev = st.st_rdev;
  // Only regular files are read, since reading a FIFO would block.
  if (S_ISREG(st.st_mode)) s.bytes = read_text(p);
  return s;
}

UnchangedFiles::UnchangedFiles(std::vector<fs::path> paths) {
  for (const auto& p : paths) snapshots_.push_back(take(p));
}

void UnchangedFiles::expect_unchanged(const std::string& context) const {
  for (const Snapshot& before : snapshots_) {
    const Snapshot now = take(before.path);
    EXPECT_EQ(now.exists, before.exists) << context << ": " << before.path << " appeared or vanished";
    EXPECT_EQ(now.mode, before.mode) << context << ": " << before.path << " was replaced by another kind of file";
    EXPECT_EQ(now.rdev, before.rdev) << context << ": " << before.path << " is another device now";
    EXPECT_TRUE(now.bytes == before.bytes) << context << ": " << before.path << " was written";
  }
}

void make_fifo(const fs::path& p) {
  if (::mkfifo(p.c_str(), 0600) != 0) throw std::runtime_error("cannot make a FIFO at " + p.string());
}

bool make_null_device(const fs::path& p) {
  // Making a character device needs privilege; a failure returns false instead of throwing, so
  // callers can skip.
  return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

std::vector<fs::path> SpecialFiles::paths() const {
  std::vector<fs::path> all = {fifo, folder, link_to_fifo};
  // The device path is included only when make_null_device succeeded.
  if (device) all.push_back(*device);
  return all;
}

SpecialFiles make_special_files(const fs::path& dir) {
  SpecialFiles s{dir / "fifo", dir / "folder", dir / "link-to-fifo", std::nullopt};
  make_fifo(s.fifo);
  fs::create_directory(s.folder);
  // The link holds the FIFO's full path as given, so it resolves to the FIFO from anywhere.
  fs::create_symlink(s.fifo, s.link_to_fifo);
  if (make_null_device(dir / "null")) s.device = dir / "null";
  return s;
}

void write_text(const fs::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary);
  out << content;
  // Checked after the write, so a failed open and a failed write both throw.
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  // Empty lines are dropped: "a\n\nb\n" gives {"a", "b"}.
  while (std::getline(in, line))
    if (!line.empty()) out.push_back(line);
  return out;
}

void ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"ffmpeg", "-y", "-nostdin", "-hide_banner", "-loglevel", "error"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = core::run_process(argv);
  // ASSERT_EQ in a void helper returns only from ffmpeg; the calling test goes on unless it checks
  // for a fatal failure.
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

core::ProcessResult speak(const fs::path& wav, const std::string& text) {
  core::ProcessOptions opts;
  // A server that cannot be one: the library gives up at once instead of
  // making a runtime folder to look for PulseAudio in.
  opts.env.emplace_back("PULSE_SERVER", "unix:/dev/null");
  opts.timeout = TOOL_TIMEOUT;
  // espeak-ng keeps the name of the file it writes in 200 bytes and cuts a
  // longer one short without a word, still exiting 0: under a long TMPDIR
  // it would write nowhere. It starts in the WAV's folder and writes there
  // by a short name of its own, and only a file it wrote is renamed to the
  // WAV's name; none is a failure that says so.
  static std::atomic<unsigned> spoken{0};
  // A bare file name has an empty parent, so espeak-ng then runs in the current folder.
  const fs::path folder = wav.parent_path().empty() ? fs::path(".") : wav.parent_path();
  // The pid and the atomic counter keep concurrent calls, within one process or across processes,
  // from sharing a file name.
  const std::string name = "speak-" + std::to_string(::getpid()) + "-" + std::to_string(spoken++) + ".wav";
  opts.cwd = folder;
  core::ProcessResult r = core::run_process({"espeak-ng", "-v", "ko", "-w", name, text}, opts);
  const fs::path written = folder / name;
  std::error_code ec;
  if (r.exit_code == 0) {
    // An empty file counts as no speech, like a missing one.
    if (!fs::is_regular_file(written, ec) || fs::file_size(written, ec) == 0) {
      r.exit_code = 1;
      r.err += "espeak-ng exited 0 but wrote no speech to " + written.string() + "\n";
    } else if (fs::rename(written, wav, ec); ec) {
      r.exit_code = 1;
      r.err += "cannot rename " + written.string() + " to " + wav.string() + ": " + ec.message() + "\n";
    }
  }
  // Always removes the short-named file: after a successful rename it is gone already and the
  // error is ignored.
  fs::remove(written, ec);
  return r;
}

std::vector<std::string> srt_cues_ffmpeg_reads(const std::string& srt) {
  TempDir dir;
  const fs::path file = dir / "cues.srt";
  write_text(file, srt);
  core::ProcessOptions opts;
  opts.timeout = TOOL_TIMEOUT;
  // Each packet prints as "pts,duration" with no section prefix, so lines_of returns one line per
  // cue.
  const core::ProcessResult r = core::run_process(
      {"ffprobe", "-v", "error", "-show_entries", "packet=pts,duration", "-of", "csv=p=0", file.string()}, opts);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return lines_of(r.out);
}

std::vector<short> designed_audio(int rate, int channels, double total_sec,
                                  const std::vector<Burst>& bursts, int tone_peak,
                                  int noise_peak) {
  // Frames are rounded: at 16000 Hz, 5.0 s gives 80000 frames, and out holds frames × channels
  // samples.
  const auto frames = static_cast<std::size_t>(std::llround(total_sec * rate));
  std::vector<short> out;
  out.reserve(frames * static_cast<std::size_t>(channels));
  // A fixed seed and a 32-bit linear congruential step make the noise the same on every call.
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    state = state * 1664525u + 1013904223u;
    // The top 24 bits of state scaled to [-1, 1) and then to ±noise_peak.
    double v = (static_cast<double>(state >> 8) / double(1 << 24) * 2.0 - 1.0) * noise_peak;
    for (const Burst& b : bursts) {
      // Bursts are half-open, [start, end): at 16000 Hz, sample 8000 is t = 0.5 and lies inside a
      // burst from 0.5 to 2.0. Overlapping bursts add their tones.
      if (t >= b.start && t < b.end) v += tone_peak * std::sin(2 * std::numbers::pi * 440.0 * t);
    }
    const short s = static_cast<short>(std::lround(v));
    for (int c = 0; c < channels; ++c) out.push_back(s);
  }
  return out;
}

void write_script(const fs::path& path, const std::string& body) {
  write_text(path, "#!/bin/sh\n" + body);
  // Sets mode 0750 outright, whatever the umask left.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

namespace {
// Writes `bytes` little-endian bytes: v = 0x1234 with 2 bytes appends 0x34 and then 0x12.
void _le(std::string& out, unsigned v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
}  // namespace

void write_wav16(const fs::path& p, int rate, int channels, const std::vector<short>& samples) {
  std::string out = "RIFF";
  unsigned data_bytes = static_cast<unsigned>(samples.size() * 2);
  // 36 counts "WAVE", the 8-byte fmt header with its 16-byte body, and the 8-byte data header:
  // 80000 mono samples give 160000 data bytes and 160036 here.
  _le(out, 36 + data_bytes, 4);
  out += "WAVEfmt ";
  _le(out, 16, 4);
  _le(out, 1, 2);
  _le(out, static_cast<unsigned>(channels), 2);
  _le(out, static_cast<unsigned>(rate), 4);
  // The byte rate is rate × channels × 2 (32000 for 16 kHz mono), and the block align on the next
  // line is channels × 2.
  _le(out, static_cast<unsigned>(rate * channels * 2), 4);
  _le(out, static_cast<unsigned>(channels * 2), 2);
  _le(out, 16, 2);
  out += "data";
  _le(out, data_bytes, 4);
  // Casting to unsigned short writes a negative sample's two's-complement bytes.
  for (short s : samples) _le(out, static_cast<unsigned short>(s), 2);
  write_text(p, out);
}

std::string file_uri(const fs::path& absolute) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (const unsigned char c : absolute.string()) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 0xF];
    }
  }
  return out;
}

std::string shell_word(const std::string& text) {
  if (!text.empty() &&
      text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+,:@%=") ==
          std::string::npos)
    return text;
  std::string quoted = "'";
  // Each single quote closes the quoting, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string fcpxml_dtd_errors(const fs::path& file, const std::string& version) {
  const fs::path dtd = dtd_path(version);
  if (!fs::is_regular_file(dtd))
    return "no DTD of FCPXML " + version + " at " + dtd.string() + " (QM_DTD_DIR names the folder of the editor's DTDs)";
  // xmllint takes the DTD's name as a URI, not as a path: one that holds a
  // space or a letter outside ASCII (a checkout in "~/내 작업") would not load.
  auto r =
      core::run_process({"xmllint", "--noout", "--nonet", "--dtdvalid", file_uri(fs::absolute(dtd)), file.string()});
  if (r.exit_code == 0) return {};
  // An empty stderr is replaced with the exit code, so a failure is never returned as the empty
  // string that means valid.
  return r.err.empty() ? "xmllint exit " + std::to_string(r.exit_code) : r.err;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  if (!fs::exists(dir)) return names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Sorting gives a stable order to compare against, since directory iteration order is
  // unspecified.
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<core::ProcessResult> run_in_mount_namespace(const std::function<std::string()>& prepare,
                                                          const std::function<core::ProcessResult()>& run,
                                                          std::string& why) {
  // O_CLOEXEC keeps these pipe ends out of any program that run() starts.
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
    why = std::string("pipe: ") + std::strerror(errno);
    return std::nullopt;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    std::string reply;
    // MS_PRIVATE with MS_REC stops the child's mount changes from spreading back to the host's
    // mounts.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      reply = std::string("no mount namespace of its own: ") + std::strerror(errno);
    } else if (reply = prepare(); reply.empty()) {
      const core::ProcessResult r = run();
      // The reply format is "<exit>\n<out size>\n<out><err>". The size lets the parent split out
      // from err even when out contains newlines: exit 0, out "hi\n" and no err give "0\n3\nhi\n".
      reply = std::to_string(r.exit_code) + "\n" + std::to_string(r.out.size()) + "\n" + r.out + r.err;
    }
    for (std::size_t at = 0; at < reply.size();) {
      const ssize_t n = ::write(pipe_ends[1], reply.data() + at, reply.size() - at);
      // The child uses _exit, never exit, so it does not run the forked copy's static destructors
      // or atexit handlers.
      if (n <= 0) ::_exit(3);
      at += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    // An interrupted read is retried; any other error ends the read with what has come so far.
    if (n < 0 && errno != EINTR) break;
  }
  ::close(pipe_ends[0]);
  ::waitpid(child, nullptr, 0);
  const std::size_t code_end = text.find('\n');
  const std::size_t size_end = code_end == std::string::npos ? code_end : text.find('\n', code_end + 1);
  // Without two newlines, the text is a failure reason from the namespace step or from prepare,
  // and it is passed on in `why`.
  if (size_end == std::string::npos) {
    why = text;
    return std::nullopt;
  }
  core::ProcessResult r;
  r.exit_code = std::stoi(text.substr(0, code_end));
  const std::size_t out_size = std::stoul(text.substr(code_end + 1, size_end - code_end - 1));
  r.out = text.substr(size_end + 1, out_size);
  r.err = text.substr(size_end + 1 + out_size);
  return r;
}

std::optional<core::ProcessResult> run_without_proc(const std::function<core::ProcessResult()>& run, std::string& why) {
#ifdef QM_SANITIZED_PROGRAMS
  // The sanitizers' runtime reads its options, the program's file and its
  // threads from /proc: a sanitized program cannot run without it.
  (void)run;
  why = "a sanitized program cannot run without /proc";
  return std::nullopt;
#endif
  // MNT_DETACH detaches /proc even while it is in use. The probe of /proc/self/fd then confirms
  // nothing still answers there before run starts.
  const auto unmount_proc = []() -> std::string {
    if (::umount2("/proc", MNT_DETACH) != 0)
      return std::string("cannot unmount /proc in a mount namespace of its own: ") + std::strerror(errno);
    if (::access("/proc/self/fd", F_OK) == 0) return "/proc is still mounted";
    return {};
  };
  return run_in_mount_namespace(unmount_proc, run, why);
}

}  // namespace quillomark::testkit
