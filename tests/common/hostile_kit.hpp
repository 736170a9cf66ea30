#pragma once
// Runs that test what a tool uses: a run stopped while its ffmpeg works,
// and a run whose address space is too small for a large allocation.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/process.hpp"
#include "team_kit.hpp"

namespace quillomark::testkit {

namespace fs = std::filesystem;

// Puts in `bin_dir` an `ffmpeg` that notes its own pid, its parent's (the
// tool that started it) and its last argument (where it writes) in
// `bin_dir`/ffmpeg.pids, then becomes the real ffmpeg reading its input in
// real time: a conversion lasts as long as the audio it converts. Asked
// only for its version, it answers as the real one, noting nothing.
void write_slow_ffmpeg(const fs::path& bin_dir);

// Names (a file's or a folder's) that hold a line break and a line of
// their own after it, or what some readers take for one (CR LF, U+2028,
// NEL with a C1 control sequence and a direction override): a report that
// quotes one unescaped forges the line "[ok] FORGED".
std::vector<std::string> forging_names();

struct StoppedRun {
  core::ProcessResult result;
  std::optional<pid_t> ffmpeg_pid;  // none: the tool never started ffmpeg
  bool ffmpeg_left = false;         // still there after the tool ended (then killed by the test)
  fs::path ffmpeg_output;           // where that ffmpeg was writing, as it was told
  // The same with a folder held open (a path through /proc/self/fd)
  // resolved to where the folder was just before the act.
  fs::path ffmpeg_writes_to;
};

// Runs `tool` with PATH leading to `bin_dir` first, calls `act` with the
// tool's pid once its ffmpeg runs (and has had a moment to get under way),
// and waits for the tool to end.
StoppedRun act_during_ffmpeg(const std::string& tool, const std::vector<std::string>& args, const fs::path& bin_dir,
                             const std::function<void(pid_t tool)>& act, core::ProcessOptions opts = {});

// act_during_ffmpeg sending `sig`, which the tool starts with at its
// default action; `first`, when given, is called right before.
StoppedRun stop_during_ffmpeg(const std::string& tool, const std::vector<std::string>& args, const fs::path& bin_dir,
                              int sig, core::ProcessOptions opts = {}, const std::function<void()>& first = {});

// Stops `tool` with `sig` while its ffmpeg converts into `work_folder`,
// the folder first renamed to `moved` (the run holds it open), and checks
// that the stop ended the tool and its ffmpeg and left nothing in the
// moved folder: the temporary WAV goes from the folder held, wherever it
// went. Removes `moved` afterwards.
void expect_stop_after_work_folder_moved(const std::string& tool, const std::vector<std::string>& args,
                                         const fs::path& bin_dir, int sig, core::ProcessOptions opts,
                                         const fs::path& work_folder, const fs::path& moved);

// Whether an address-space limit can apply here: not under AddressSanitizer,
// whose shadow memory needs terabytes of address space to start at all.
bool address_space_limit_applies();

// Runs `tool` (with run_tool's timeout and work folder) under an
// address-space limit of `bytes` (prlimit --as), so that reading a huge
// input whole fails the run.
core::ProcessResult run_tool_limited(const std::string& tool, const std::vector<std::string>& args,
                                     std::uintmax_t bytes, core::ProcessOptions opts = {});

// The end of a work folder's refusal that names the way on: the work
// folder variable set to a folder of the user's own.
inline constexpr const char* WORK_FOLDER_WAY_ON =
    " — 환경 변수 QUILLOMARK_WORK_FOLDER 로 자기 폴더를 지정하세요 (예: QUILLOMARK_WORK_FOLDER=$HOME/.quillomark-work)";

// What a refusal of a folder others may write says after the folder:
// what grants the write (`grants`), the commands that take it back
// (`undo`, `%` standing for `folder` as a shell word), then the way on.
std::string write_grants_way_on(const std::string& grants, const std::string& undo, const fs::path& folder);

// A work folder that a tool must refuse when the work folder variable
// names it, and the message that says why: `message`, the folder as
// given, then `way_on`.
struct RefusedWorkFolder {
  std::string what;
  std::string folder;  // the variable's value
  std::string message;
  // WORK_FOLDER_WAY_ON (after what grants the write and its undoing, for a
  // folder others may write), or empty for a refusal that needs none
  std::string way_on;
  // Where a run that took the folder would have written: it must stay an
  // empty folder or missing.
  fs::path behind;
};
// Made in `dir`: a link to a private folder, folders others or the group
// may write, a relative name (of a folder in `dir`, for runs started there),
// a folder under one all may write and (only where this process may give a
// folder away, as root) another user's folder, a folder in another user's
// sticky folder and one through a folder link another user planted in a
// sticky folder.
std::vector<RefusedWorkFolder> make_refused_work_folders(const fs::path& dir);
// Fails the current test unless `behind` is missing or an empty folder.
void expect_nothing_behind(const RefusedWorkFolder& row);

// Why ffmpeg cannot be made to meet a failing read here, if it cannot:
// write_failing_ffmpeg runs it under strace, which needs the program
// (scripts/install-deps installs it) and leave to trace.
std::optional<std::string> cannot_fail_reads();

// Puts in `bin_dir` an `ffmpeg` that runs the real one with every read of
// the file `broken` from its `from`-th on failing with EIO, as a disk that
// went bad mid-read does (strace's fault injection): ffmpeg reports the
// error and ends that input as if at its end. Asked only for its version,
// it answers as the real one; `ffprobe` there is the real one.
void write_failing_ffmpeg(const fs::path& bin_dir, const fs::path& broken, int from = 6);

// A FUSE mount (bindfs, as root) of the folder `under` at `at`, which finds
// each file by its path: a file opened again through /proc/self/fd is
// whatever has its name by then. why_not() says why it could not be had
// here (root, bindfs, /dev/fuse); unmounted when the object goes.
class PathMirror {
 public:
  PathMirror(const fs::path& under, const fs::path& at);
  ~PathMirror();
  PathMirror(const PathMirror&) = delete;
  PathMirror& operator=(const PathMirror&) = delete;
  const std::optional<std::string>& why_not() const { return why_not_; }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::optional<std::string> why_not_;
};

// What the teammate puts at a recording's name the moment a child program
// starts: a recording of the teammate's own, or a link to `decoy`.
enum class Swap { recording, link };

// A team's folder mirrored by a PathMirror, where the user's recordings
// lie, and the teammate, a real second account, who may change its names.
// The user's runs get stand-ins for ffmpeg and ffprobe that, the first
// time either starts, wait until the teammate has swapped the name (a
// handshake through a folder both may write, not a timing window), then
// run the real programs.
struct MirroredTeamFolder {
  explicit MirroredTeamFolder(const Team& team);
  const Team& team;
  // The team's folder (2775, the user's), made before it is mounted.
  fs::path under = folder_of(team.scratch / "under", team.user.uid, team.team, 02775);
  fs::path mirror = team.scratch / "mirror";
  fs::path bin = team.scratch / "bin";
  fs::path handshake = team.scratch / "handshake";
  PathMirror mount{under, mirror};

  // `argv` run as the user (PATH: the stand-ins first; the work folder
  // `work`, HOME the team's home) while the teammate, the moment ffmpeg or
  // ffprobe first starts, puts at under/`name` what `swap` says, made from
  // `decoy`. Sets `swapped` to whether the teammate did.
  core::ProcessResult run(const std::vector<std::string>& argv, const fs::path& work, const std::string& name,
                          Swap swap, const fs::path& decoy, bool& swapped) const;
};

// `argv` (a built tool and its arguments) run as root in a mount namespace
// of its own where `drive` is a tmpfs of `kilobytes`: a drive with that
// little room, gone with the run; `left` gets the names the run left on
// it. None, with why in `why`, where no such namespace can be made here (it
// needs root).
std::optional<core::ProcessResult> run_on_small_drive(const std::vector<std::string>& argv, const fs::path& drive,
                                                      int kilobytes, core::ProcessOptions opts,
                                                      std::vector<std::string>& left, std::string& why);

// A file of `size` bytes that takes no room on disk.
void make_sparse_file(const fs::path& p, std::uintmax_t size);

}  // namespace quillomark::testkit
