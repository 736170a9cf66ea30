/*
 * Sets up the shared scratch folder for a two-account team and runs commands as either account. It
 * also prepares a forked child to become the teammate and watch a folder. The constructor opens
 * the scratch folder to 0755 so the other accounts can pass through it. It then fills `inputs`
 * with fixtures and generated files, each left 0644, and gives the user a home of its own. as_user
 * points the work folder variable and HOME at the given folder and the team home.
 */
#include "team_kit.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "core/paths.hpp"
#include "core/work_folder_location.hpp"

namespace quillomark::testkit {

Team::Team() {
  ::chmod(scratch.path().c_str(), 0755);
  fs::create_directory(inputs);
  fs::copy_file(fixture("fcpxml_injector/export_25.fcpxml"), inputs / "export.fcpxml");
  fs::copy_file(fixture("chapters/lecture.fcpxml"), inputs / "lecture.fcpxml");
  fs::copy_file(fixture("chapters/lecture_transcript.json"), inputs / "transcript.json");
  write_text(inputs / "analysis.json",
             R"({"analysis_type": "silence", "segments": [{"start": 1.0, "end": 8.0, "text": "a"}]})");
  write_text(inputs / "voice.json", R"({"audio_duration_sec": 800.0, "segments": [{"start": 0.4, "end": 2.2}, )"
                                    R"({"start": 147.5, "end": 153.0}]})");
  write_wav16(inputs / "speech.wav", 16000, 1, designed_audio(16000, 1, 5.0, {{0.5, 2.0}, {3.0, 4.0}}));
  // Runs after every file is written, so each input ends up readable by any account, whatever
  // umask the copies and writes used.
  for (const auto& input : fs::directory_iterator(inputs)) ::chmod(input.path().c_str(), 0644);
  folder_of(home, user.uid, user.gid, 0755);
}

core::ProcessResult Team::as_user(const std::vector<std::string>& argv, const fs::path& work) const {
  core::ProcessOptions opts;
  opts.env = {{std::string(core::WORK_FOLDER_VARIABLE), work.string()}, {"HOME", home.string()}};
  return run_as(user, argv, opts);
}

core::ProcessResult Team::as_teammate(const std::vector<std::string>& argv) const { return run_as(teammate, argv); }

FolderWatch become_and_watch(const Identity& who, gid_t team, const char* folder) {
  const gid_t groups[] = {who.gid, team};
  // The order matters: groups and gid are set while still privileged, because once the uid drops
  // the process could no longer change them.
  if (::setgroups(2, groups) != 0 || ::setresgid(who.gid, who.gid, who.gid) != 0 ||
      ::setresuid(who.uid, who.uid, who.uid) != 0)
    ::_exit(2);
  // Set once it is the teammate: a change of its user clears the setting.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have died before the death signal was armed; a parent id of 1 catches that
  // case.
  if (::getppid() == 1) ::_exit(2);
  const FolderWatch w{::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC), ::inotify_init1(IN_CLOEXEC)};
  // An open or watch failure ends the child here, before it can report a watch it does not hold.
  if (w.at < 0 || w.watch < 0 || ::inotify_add_watch(w.watch, folder, IN_CREATE | IN_MOVED_TO) < 0) ::_exit(2);
  return w;
}

}  // namespace quillomark::testkit
