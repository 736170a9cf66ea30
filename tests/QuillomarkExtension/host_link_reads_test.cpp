// The stand-in host lives for a whole session and runs one action after
// another in one process: what an action read through a link another
// account may have put where it was met narrows what that action writes,
// and nothing of a later one. A link in a folder all may write, not
// sticky, is such a link whoever made it, so one account will do.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "extension_test_support.hpp"

namespace quillomark::extension_tests {
namespace {

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

TEST(HostLinkReads, EachCommandWritesWhatItReadAndNothingOfTheLastOne) {
  SharedFolders f;
  // A timeline everyone may read by its bits, in a folder of the user's
  // alone, and a link to it in a folder all may write.
  const fs::path mine = f.tmp.path() / "mine";
  const fs::path open = f.tmp.path() / "open";
  fs::create_directories(mine);
  fs::create_directories(open);
  testkit::write_text(mine / "private.fcpxml", "<fcpxml version=\"1.11\"/>");
  ASSERT_EQ(::chmod((mine / "private.fcpxml").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(mine.c_str(), 0700), 0);
  fs::create_symlink(mine / "private.fcpxml", open / "dragged.fcpxml");
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  const fs::path plain = f.tmp.path() / "plain.fcpxml";
  testkit::write_text(plain, "<fcpxml version=\"1.11\"/>");

  std::vector<std::string> argv{testkit::bin_path("extension_host").string()};
  for (const auto& a : f.args()) argv.push_back(a);
  ChildProcess host(argv, f.tmp.path() / "host.err");
  ASSERT_TRUE(host.readUntil("[host] ready")) << testkit::read_text(f.tmp.path() / "host.err");
  const fs::path dropped = fs::path(testkit::lines_of(helper(f, {"container"}).out).at(0)) / "drop_source.fcpxml";
  auto command = [&](const std::string& line) {
    host.writeLine(line);
    const auto lines = host.readUntil("[host] ");
    return lines ? lines->back() : "(no answer to " + line + ")";
  };
  ASSERT_EQ(command("drag-in " + hostPathWord(open / "dragged.fcpxml")), "[host] drop taken");
  EXPECT_EQ(mode_of(dropped) & 077, 0u) << std::oct << mode_of(dropped);
  // The next drop reads a plain file: written as any new file of the
  // user's.
  fs::remove(dropped);
  const mode_t umask = ::umask(022);
  ::umask(umask);
  ASSERT_EQ(command("drag-in " + hostPathWord(plain)), "[host] drop taken");
  EXPECT_EQ(mode_of(dropped), 0666 & ~umask) << std::oct << mode_of(dropped);
  host.writeLine("quit");
  ASSERT_TRUE(host.readUntil("[host] bye"));
  EXPECT_EQ(host.wait(), 0);
}

}  // namespace
}  // namespace quillomark::extension_tests
