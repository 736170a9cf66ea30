// What a run makes beside an output, when another account that may write
// that folder renames or replaces it: nothing but the file the run made is
// written, read or renamed into place, the user's file elsewhere is never
// touched, and the run is told the folder changed. Each swap is made here at
// a fixed point of the run, as a teammate racing it might.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "core/child_inputs.hpp"
#include "core/file_checks.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"
#include "testkit.hpp"

using namespace quillomark::core;
using quillomark::testkit::names_in;
using quillomark::testkit::read_text;
using quillomark::testkit::TempDir;
using quillomark::testkit::write_text;
namespace fs = std::filesystem;

namespace {

// What a teammate puts at the temporary's name `at`; `secret` is a file of
// the user's elsewhere.
struct Swap {
  const char* what;
  std::function<void(const fs::path& at, const fs::path& secret)> put;
};

const Swap SWAPS[] = {
    {"a link to the user's file",
     [](const fs::path& at, const fs::path& secret) {
       fs::remove(at);
       fs::create_symlink(secret, at);
     }},
    {"a file of another's",
     [](const fs::path& at, const fs::path&) {
       fs::remove(at);
       write_text(at, "planted");
     }},
    {"a hard link to the user's file",
     [](const fs::path& at, const fs::path& secret) {
       fs::remove(at);
       fs::create_hard_link(secret, at);
     }},
    {"a FIFO",
     [](const fs::path& at, const fs::path&) {
       fs::remove(at);
       quillomark::testkit::make_fifo(at);
     }},
    {"nothing", [](const fs::path& at, const fs::path&) { fs::remove(at); }},
};

// The name of the one entry in `dir` starting with `head`.
fs::path entry_starting(const fs::path& dir, const std::string& head) {
  for (const std::string& name : names_in(dir))
    if (name.starts_with(head)) return dir / name;
  ADD_FAILURE() << "no " << head << "… in " << dir;
  return dir / head;
}

}  // namespace

// The temporary swapped after it was written: the commit refuses to put
// what is there in place and says the folder changed; the output keeps its
// old content, the user's file is untouched, and what was put at the
// temporary's name is left to whoever put it. Swapped before it is opened
// for writing or reading: refused the same way, before anything is written
// through it or waited on.
TEST(Temporaries, OnlyTheFileMadeIsWrittenReadAndPutInPlace) {
  struct Step {
    const char* what;  // what the swap comes before
    bool written;      // the temporary written before the swap
    std::function<void(AtomicOutput&)> run;
  };
  const Step steps[] = {
      {"the commit", true, [](AtomicOutput& out) { out.commit(); }},
      {"writing", false, [](AtomicOutput& out) { ::close(out.temporary().open_for_writing()); }},
      {"reading back", false, [](AtomicOutput& out) { out.temporary().open_for_reading(); }},
  };
  for (const Swap& swap : SWAPS) {
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(swap.what) + " before " + step.what);
      TempDir dir;
      const fs::path secret = dir / "secret.wav";
      write_text(secret, "the user's recording");
      const fs::path output = dir / "out.txt";
      write_text(output, "old");
      fs::path temporary;
      {
        AtomicOutput out(output);
        temporary = entry_starting(dir.path(), ".out.txt.");
        if (step.written) write_text(out.path(), "new");
        swap.put(temporary, secret);
        EXPECT_THROW(step.run(out), FolderChanged);
      }
      EXPECT_EQ(fs::exists(fs::symlink_status(temporary)), swap.what != std::string("nothing"))
          << "what was put there is not the run's to remove";
      EXPECT_EQ(read_text(output), "old");
      EXPECT_EQ(read_text(secret), "the user's recording");
    }
  }
}

// The message says what happened and names the output, never the run's
// hidden temporary, whichever step finds the temporary gone.
TEST(Temporaries, TheRefusalSaysAnotherAccountChangedTheFolder) {
  const std::function<void(AtomicOutput&)> steps[] = {
      [](AtomicOutput& out) { out.commit(); },
      [](AtomicOutput& out) { ::close(out.temporary().open_for_writing()); },
      [](AtomicOutput& out) { out.temporary().open_for_reading(); },
  };
  for (const auto& step : steps) {
    TempDir dir;
    const fs::path output = dir / "out.txt";
    AtomicOutput out(output);
    fs::remove(entry_starting(dir.path(), ".out.txt."));
    try {
      step(out);
      ADD_FAILURE() << "went on";
    } catch (const FolderChanged& e) {
      EXPECT_EQ(std::string(e.what()), "다른 사용자가 실행 중에 폴더를 바꿈 (아무것도 쓰지 않음): " + output.string() +
                                           " — 자기만 쓸 수 있는 폴더에 출력하세요");
    }
    EXPECT_FALSE(fs::exists(output));
  }
}

// A temporary that child programs are handed by name is made in a folder
// of the run's own beside the output: drwx------ whatever the umask and the
// output folder's set-group-ID bit or default ACL, on the same file system
// (the commit moves it, no bytes), reached by a child through the folder
// held even once its name leads elsewhere, and gone with the run; a folder
// put at its name meanwhile is left as it is.
TEST(Temporaries, AFolderOfTheRunsOwnHoldsWhatChildrenAreHanded) {
  const bool acl = which("setfacl").has_value();
  for (const bool swapped : {false, true}) {
    SCOPED_TRACE(swapped ? "its name taken by another folder" : "left alone");
    TempDir dir;
    const fs::path team = dir / "team";
    fs::create_directory(team);
    ::chmod(team.c_str(), 02777);
    if (acl) run_process({"setfacl", "-d", "-m", "u:nobody:rwx", team.string()});
    const mode_t umask_before = ::umask(0);
    {
      AtomicOutput out(team / "mix.wav", ".wav", AtomicOutput::TemporaryPlace::own_folder);
      const fs::path own = entry_starting(team, ".mix.wav.");
      EXPECT_EQ(out.temporary().folder()->shown(), own);
      struct stat st {};
      ASSERT_EQ(::lstat(own.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      EXPECT_EQ(names_in(own).size(), 1u);
      if (swapped) {
        fs::rename(own, team / "moved");
        fs::create_directory(own);
      }
      // A child writes it by the name it is handed.
      ProcessOptions opts;
      reach_folder(opts, *out.temporary().folder());
      const ProcessResult r = run_process(
          {"sh", "-c", "printf mix > \"$1\"", "sh", child_entry(*out.temporary().folder(), out.temporary().name())},
          opts);
      EXPECT_EQ(r.exit_code, 0) << r.err;
      out.commit();
    }
    ::umask(umask_before);
    EXPECT_EQ(read_text(team / "mix.wav"), "mix");
    if (swapped) {
      EXPECT_EQ(names_in(team).size(), 3u);  // the output, the folder put at the name, the run's own moved
      EXPECT_EQ(names_in(team / "moved"), std::vector<std::string>{});
    } else {
      EXPECT_EQ(names_in(team), std::vector<std::string>{"mix.wav"});
    }
  }
}
