#pragma once
// What every suite needs: a fresh scratch folder, the built tools run with a
// timeout, a temporary home, checks that inputs stay untouched, hostile
// files (FIFOs, device nodes), generated audio and FCPXML validation.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/process.hpp"

namespace quillomark::testkit {

namespace fs = std::filesystem;

// A fresh folder, owner-only (0700) whatever the umask, removed with
// everything in it when the object dies.
class TempDir {
 public:
  TempDir();  // in TMPDIR (or the system's temporary folder)
  explicit TempDir(const fs::path& root);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// A TempDir for Unix sockets (and what must lie beside them). A socket's
// path holds at most 107 bytes, and TMPDIR, with a run's scratch folder below
// it, may take most of them: this one is made in the short folder
// QM_TEST_SOCKET_DIR names (scripts/test makes one for its run and removes
// it), else in /tmp.
class SocketTempDir : public TempDir {
 public:
  SocketTempDir();
};

// A TempDir other accounts can reach, for the tests that run the tools as
// other accounts (the folder is still owner-only: the test opens it to
// them as it needs). TMPDIR may lie below a folder they cannot pass (a
// folder in root's own 0700 home), and may be so long that a program which
// cuts a path short (mkfs.exfat, from 300 bytes) cannot be handed a file
// in it: this one is made in the short folder QM_TEST_REACHABLE_DIR names
// (scripts/test makes one in /tmp that every account may pass through, and
// removes it), else in /tmp.
class ReachableTempDir : public TempDir {
 public:
  ReachableTempDir();
};

fs::path bin_path(const std::string& tool);   // build/bin/<tool>
fs::path lib_path(const std::string& file);   // build/lib/<file>
fs::path fixture(const std::string& name);    // tests/fixtures/<name>
// "1.11" -> FCPXMLv1_11.dtd in the folder of the editor's DTDs: the one the
// QM_DTD_DIR environment variable names (relative to the checkout), by
// default shared/fcpxml-dtd beside the checkout.
fs::path dtd_path(const std::string& version);

// How long a built tool may run in a test before it counts as hung (the
// sanitizer build is several times slower than the release build).
inline constexpr std::chrono::seconds TOOL_TIMEOUT{120};

// Whether `opts` sets or removes the tools' work folder variable
// (core::WORK_FOLDER_VARIABLE) for the child.
bool names_work_folder(const core::ProcessOptions& opts);

// Unless `opts` already names one, makes `folder` a private work folder (as
// the tools make theirs) and names it in `opts` for the child: tests never
// depend on what other programs leave in the machine's shared work folder,
// nor leave anything there.
void give_work_folder(core::ProcessOptions& opts, const fs::path& folder);

// Runs a built tool with an argument vector, never through a shell, with
// TOOL_TIMEOUT unless `opts` sets its own: a run that hangs is killed (with
// whatever it started) and fails the current test instead of stalling it.
// Unless `opts` names a work folder, the run gets a fresh private one that
// is removed, with what the run left in it, when the run ends.
core::ProcessResult run_tool(const std::string& tool, const std::vector<std::string>& args,
                             const core::ProcessOptions& opts = {});

// A fixture for suites that run tools: a fresh scratch folder per test with
// a home folder inside it, a work folder of the test's own beside it, and
// runs with HOME and the work folder pointing there.
class ToolTest : public ::testing::Test {
 protected:
  const fs::path& scratch() const { return scratch_.path(); }
  fs::path file(const std::string& name) const { return scratch_ / name; }
  // <scratch>/home, created on first use.
  fs::path home() const;
  // The runs' work folder, removed with the test: named, not made
  // (give_work_folder makes it private on a run's first use). Not in the
  // scratch folder, whose listing some tests check.
  fs::path work_folder() const { return work_ / "work"; }
  // run_tool with HOME set to home() and the work folder to work_folder()
  // (and `opts` otherwise as given).
  core::ProcessResult run(const std::string& tool, const std::vector<std::string>& args,
                          core::ProcessOptions opts = {}) const;
  // An output whose name names a folder is refused before anything is made
  // for it: `run_with` runs the tool with the output file("new") + "/" +
  // `name` + each of "/", "/." and "/.."; each run must fail naming the
  // output as a folder ("출력 경로가 일반 파일이 아님 (폴더): <output>") and
  // leave no folder "new".
  void expect_folder_outputs_refused(const std::string& name,
                                     const std::function<core::ProcessResult(const std::string&)>& run_with) const;
  // A missing output folder is made, as every tool makes one, under a
  // umask of 002: as any new folder outside the work folder (0775), the
  // user's alone (0700) below it, where the output is the user's alone
  // too. `run_with` runs the tool with the output named `name` in
  // file("new")/"deeper" and in work_folder()/"sub"; each run must succeed,
  // and `check` then reads what it wrote.
  void expect_missing_output_folders_made(const std::string& name,
                                          const std::function<core::ProcessResult(const fs::path&)>& run_with,
                                          const std::function<void(const fs::path&)>& check) const;

 private:
  TempDir scratch_;
  TempDir work_;
};

// Remembers what each path holds (a regular file's bytes, or the kind of
// special file and its device number) and checks later that nothing was
// replaced, written or removed.
class UnchangedFiles {
 public:
  explicit UnchangedFiles(std::vector<fs::path> paths);
  // Adds a failure to the current test for every path that changed.
  void expect_unchanged(const std::string& context = "") const;

 private:
  struct Snapshot {
    fs::path path;
    bool exists = false;
    unsigned mode = 0;        // file type bits
    unsigned long rdev = 0;   // device number of a device node
    std::string bytes;        // regular files only
  };
  static Snapshot take(const fs::path& p);
  std::vector<Snapshot> snapshots_;
};

// A FIFO at `p` (nobody ever writes to it).
void make_fifo(const fs::path& p);
// A character device node at `p` that behaves like /dev/null, when this
// process may make one (as root); false otherwise, so tests can skip.
bool make_null_device(const fs::path& p);

// What the hostile-input tables feed a tool, made in `dir`: a FIFO "fifo",
// a folder "folder", a link "link-to-fifo" to the FIFO and, where this
// process may make one, a device node "null".
struct SpecialFiles {
  fs::path fifo, folder, link_to_fifo;
  std::optional<fs::path> device;
  // Every one made, for UnchangedFiles.
  std::vector<fs::path> paths() const;
};
SpecialFiles make_special_files(const fs::path& dir);

void write_text(const fs::path& p, const std::string& content);
std::string read_text(const fs::path& p);

// Non-empty lines of a stream's text.
std::vector<std::string> lines_of(const std::string& text);

// Runs ffmpeg with the arguments (after "-y -nostdin -hide_banner -loglevel error")
// and fails the current test when it fails.
void ffmpeg(const std::vector<std::string>& args);

// Korean speech (espeak-ng -v ko) written to `wav`. Its audio library is
// told of no sound server, so it leaves no /tmp/pulse-* folder behind. A
// run that leaves no speech at `wav` is a failure (exit code 1, the reason
// in `err`), whatever espeak-ng's own exit code, and whatever the length
// of `wav`'s path.
core::ProcessResult speak(const fs::path& wav, const std::string& text);

// The cues ffmpeg reads from `srt` written to a file, one "start,duration"
// line (milliseconds) each, in ffmpeg's order.
std::vector<std::string> srt_cues_ffmpeg_reads(const std::string& srt);

// A stretch of "voice" in designed test audio: a steady sine tone.
struct Burst {
  double start = 0.0;  // seconds
  double end = 0.0;
};

// Interleaved samples: a faint deterministic noise floor (peak `noise_peak`)
// with sine bursts of peak `tone_peak` at the designed times; every channel
// carries the same signal.
std::vector<short> designed_audio(int rate, int channels, double total_sec,
                                  const std::vector<Burst>& bursts, int tone_peak = 6000,
                                  int noise_peak = 20);

// An executable /bin/sh script with `body` after the #! line.
void write_script(const fs::path& path, const std::string& body);

// `run` (a tool started with run_tool or run_process) in a child process of
// ours with a mount namespace of its own (its mounts private), once
// `prepare` has changed the mounts there; its result comes back through a
// pipe. `prepare` returns why it could not, empty when it could. None when
// the namespace cannot be made here (it needs root) or `prepare` failed,
// with why in `why`.
std::optional<core::ProcessResult> run_in_mount_namespace(const std::function<std::string()>& prepare,
                                                          const std::function<core::ProcessResult()>& run,
                                                          std::string& why);

// `run` (a tool started with run_tool or run_process) in a child process of
// ours with a mount namespace of its own where /proc is not mounted, as in
// a chroot or a minimal container; its result comes back through a pipe.
// None when /proc cannot be taken away here (it needs root), or in the
// sanitizer build, whose runtime needs /proc, with why in `why`.
std::optional<core::ProcessResult> run_without_proc(const std::function<core::ProcessResult()>& run, std::string& why);

// A plain PCM WAV (format tag 1, 16-bit) from samples, written directly.
void write_wav16(const fs::path& p, int rate, int channels, const std::vector<short>& interleaved);

// The file:// URI of an absolute path, every byte but the unreserved ones
// (letters, digits, "-._~") and '/' percent-encoded, as a timeline's src
// and xmllint's DTD argument read it.
std::string file_uri(const fs::path& absolute);

// `text` as one shell word, as the tools print a path in a command the user
// may copy: as it is when it holds only characters the shell takes as they
// are, else in single quotes.
std::string shell_word(const std::string& text);

// Validates an FCPXML file against the DTD of `version` with xmllint (the DTD
// named by its file:// URI, so a path with spaces or Korean letters loads);
// returns xmllint's complaint, empty when valid.
std::string fcpxml_dtd_errors(const fs::path& file, const std::string& version);

// What every timeline the tools save starts with.
inline const std::string FCPXML_HEADER = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n";

// The names in a folder, sorted; none for a folder that does not exist.
std::vector<std::string> names_in(const fs::path& dir);

// Points a run state's diagnostic stream (its `log` member, a FILE*) at
// memory for the life of the object.
template <class State>
class LogCapture {
 public:
  explicit LogCapture(State& st) : st_(st), old_(st.log), f_(open_memstream(&buf_, &len_)) { st_.log = f_; }
  ~LogCapture() {
    st_.log = old_;
    std::fclose(f_);
    std::free(buf_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::string text() {
    std::fflush(f_);
    return std::string(buf_, len_);
  }

 private:
  State& st_;
  std::FILE* old_;
  char* buf_ = nullptr;
  std::size_t len_ = 0;
  std::FILE* f_;
};

}  // namespace quillomark::testkit
