// What a drive keeps, judged where a run reads and where it writes: on a
// drive of a kind the run does not know (NFS, 9p or virtiofs elsewhere;
// hugetlbfs, which any kernel here has, mounted in a namespace of the
// test's own), a read makes no file to find out, and a write finds out
// once for the drive, however many folders and links of it it meets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "core/fd.hpp"
#include "core/file_systems.hpp"
#include "core/folder_walk.hpp"
#include "core/process.hpp"
#include "testkit.hpp"

namespace quillomark::core {
namespace {

namespace fs = std::filesystem;

// The files made in the folders `watch` watches since it was last asked.
int files_made(int watch) {
  alignas(inotify_event) char events[4096];
  int made = 0;
  for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;)
    for (ssize_t i = 0; i < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + i);
      i += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if ((event->mask & IN_CREATE) != 0 && (event->mask & IN_ISDIR) == 0) ++made;
    }
  return made;
}

TEST(FileSystems, AReadMakesNoFileToTellWhatADriveKeepsAndAWriteAsksOncePerDrive) {
  testkit::TempDir tmp;
  const fs::path drive = tmp / "drive";
  fs::create_directory(drive);
  const auto mount_drive = [&]() -> std::string {
    if (::mount("qmtest", drive.c_str(), "hugetlbfs", 0, nullptr) != 0)
      return std::string("cannot mount hugetlbfs: ") + std::strerror(errno);
    return {};
  };
  // A link of the user's there, as a lookup meets it (the drive holds
  // none of its own: hugetlbfs makes no links).
  struct stat link {};
  link.st_mode = S_IFLNK | 0777;
  link.st_uid = ::geteuid();
  const auto judged = [&] {
    ProcessResult r;
    for (const char* folder : {"a", "b"}) fs::create_directory(drive / folder);
    const Fd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    const Fd a(::open((drive / "a").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const Fd b(::open((drive / "b").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const char* folder : {"a", "b"})
      if (::inotify_add_watch(watch.get(), (drive / folder).c_str(), IN_CREATE) < 0) r.err = "no watch";
    if (owners_by_kind(a.get()) != OwnersByKind::unknown) r.err = "hugetlbfs is a kind known here";
    // A read: the link judged, and the drive asked of, with no file made.
    r.out += detail::may_follow(a.get(), link) ? "followed, " : "not followed, ";
    r.out += keeps_owners_of_its_own(b.get()) ? "kept, " : "none, ";
    r.out += std::to_string(files_made(watch.get())) + " made; ";
    // A write: the same drive asked of in both folders, once through a
    // link: one probe file, gone again.
    FileSystemVerdicts write;
    r.out += write.keeps_owners(a.get()) ? "kept, " : "none, ";
    r.out += detail::may_follow(b.get(), link, &write) ? "followed, " : "not followed, ";
    r.out += write.keeps_owners(a.get()) ? "kept, " : "none, ";
    r.out += std::to_string(files_made(watch.get())) + " made, ";
    r.out += std::to_string(testkit::names_in(drive / "a").size() + testkit::names_in(drive / "b").size()) + " left";
    return r;
  };
  std::string why;
  const std::optional<ProcessResult> r = testkit::run_in_mount_namespace(mount_drive, judged, why);
  if (!r) GTEST_SKIP() << why;
  EXPECT_EQ(r->err, "");
  EXPECT_EQ(r->out, "followed, kept, 0 made; kept, followed, kept, 1 made, 0 left");
}

}  // namespace
}  // namespace quillomark::core
