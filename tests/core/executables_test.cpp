/*
 * Checks how a program is located for the tools: a copy in a bin folder above the tool's own file
 * comes first, then the search path, then the system folders. Inside an app bundle, a missing or
 * non-runnable bundled copy throws DamagedInstallation instead of falling back. Each table case
 * builds a fresh scratch folder of runnable and non-runnable files, points a ToolLocations at it
 * and compares the lookup's outcome. Further tests cover bundle detection, lookups with no usable
 * own file, the damage message, and last_lines, which keeps the tail of a tool's report.
 */
#include "core/executables.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit.hpp"

namespace quillomark::core {
namespace {

using testkit::TempDir;
namespace fs = std::filesystem;

// The non-runnable variant gets text but only owner read and write bits, so any lookup that checks
// execute permission must pass it over.
void make_file(const fs::path& p, bool executable) {
  // Case paths nest several folders deep, so the parents are made first.
  fs::create_directories(p.parent_path());
  if (executable) {
    testkit::write_script(p, "exit 0\n");
  } else {
    testkit::write_text(p, "#!/bin/sh\n");
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
  }
}

TEST(FindExecutable, BundleCopyFirstThenSearchPathThenSystemFolders) {
  struct Case {
    const char* what;
    const char* self;                  // the tool's own file, relative to the scratch folder
    std::vector<const char*> exec;     // executable files to create
    std::vector<const char*> plain;    // files without execute permission
    const char* search_path;           // relative folder, or "" for a PATH without the program
    std::vector<const char*> system;   // system folders, relative
    const char* expected;              // relative path; "" none; "!" damaged installation
  };
  // Worked cases: own file opt/tools/silence_detect has the ancestor opt, whose bin/ffmpeg is
  // chosen before pathbin/ffmpeg. In the system-folder case, sys1 has no file and sys2 a
  // non-runnable one, which is still picked because system folders are checked by existence and in
  // order.
  const std::vector<Case> cases = {
      {"bundle copy wins over the search path", "Q.app/Contents/Resources/tools/silence_detect",
       {"Q.app/Contents/Resources/bin/ffmpeg", "pathbin/ffmpeg"}, {}, "pathbin", {},
       "Q.app/Contents/Resources/bin/ffmpeg"},
      {"two folders below Resources", "Q.app/Contents/Resources/a/b/silence_detect",
       {"Q.app/Contents/Resources/bin/ffmpeg", "pathbin/ffmpeg"}, {}, "pathbin", {},
       "Q.app/Contents/Resources/bin/ffmpeg"},
      {"bundle without ffmpeg is damaged even with a system copy",
       "Q.app/Contents/Resources/tools/silence_detect", {"pathbin/ffmpeg", "sys/ffmpeg"}, {},
       "pathbin", {"sys"}, "!"},
      {"a bundle copy that may not run is passed over",
       "Q.app/Contents/Resources/tools/silence_detect", {"pathbin/ffmpeg"},
       {"Q.app/Contents/Resources/bin/ffmpeg"}, "pathbin", {}, "!"},
      {"outside a bundle the search path comes first", "tools/silence_detect",
       {"pathbin/ffmpeg", "sys/ffmpeg"}, {}, "pathbin", {"sys"}, "pathbin/ffmpeg"},
      {"a bin folder above the tool counts without a bundle", "opt/tools/silence_detect",
       {"opt/bin/ffmpeg", "pathbin/ffmpeg"}, {}, "pathbin", {}, "opt/bin/ffmpeg"},
      {"system folders by existence only, in order", "tools/silence_detect", {},
       {"sys2/ffmpeg", "sys3/ffmpeg"}, "", {"sys1", "sys2", "sys3"}, "sys2/ffmpeg"},
      {"nothing anywhere", "tools/silence_detect", {}, {}, "", {"sys1"}, ""},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    for (const char* f : c.exec) make_file(tmp / f, true);
    for (const char* f : c.plain) make_file(tmp / f, false);
    // A case with an empty search_path still gets a real folder holding no program, so the search
    // path is never unset.
    fs::create_directories(tmp / "empty");
    ToolLocations where;
    where.self_file = tmp / c.self;
    where.search_path = (tmp / (*c.search_path ? c.search_path : "empty")).string();
    where.system_folders.clear();
    // The system list was cleared just above, so only scratch folders can answer and no copy on
    // the host machine leaks in.
    for (const char* s : c.system) where.system_folders.push_back(tmp / s);

    const std::string expected = c.expected;
    // The sentinel "!" expects a throw, an empty string expects no result, and anything else
    // expects a path under the scratch folder.
    if (expected == "!") {
      EXPECT_THROW(find_executable("ffmpeg", where), DamagedInstallation) << c.what;
    } else if (expected.empty()) {
      EXPECT_EQ(find_executable("ffmpeg", where), std::nullopt) << c.what;
    } else {
      EXPECT_EQ(find_executable("ffmpeg", where), (tmp / expected).string()) << c.what;
    }
  }
}

TEST(FindExecutable, BundleMarkerShallowPathsAndTheDamageMessage) {
  EXPECT_TRUE(is_inside_app_bundle(fs::path("/Applications/Q.app/Contents/Resources/x")));
  // A .app folder that directly holds the tool does not count as being inside a bundle.
  EXPECT_FALSE(is_inside_app_bundle(fs::path("/opt/Q.app/silence_detect")));
  EXPECT_FALSE(is_inside_app_bundle(std::nullopt));
  // A file in the root folder has no ancestors to look in; no own file, no lookup.
  EXPECT_EQ(bundled_executable("ffmpeg", fs::path("/silence_detect")), std::nullopt);
  EXPECT_EQ(bundled_executable("ffmpeg", std::nullopt), std::nullopt);
  EXPECT_EQ(std::string(DamagedInstallation("ffprobe").what()),
            "Quillomark 앱 설치가 손상되었습니다 (ffprobe 누락). 앱을 재설치하세요.");
}

TEST(LastLines, TheReasonAtTheEndOfAReport) {
  const std::string report =
      "ffmpeg version 5.1 Copyright (c) 2000-2022\n  built with gcc\n  configuration: --long\n\n"
      "[in#0] Error opening input: Invalid data\r\nError opening input file x.wav.\n";
  // The \r\n ends up as \n, and the final line break is dropped.
  EXPECT_EQ(last_lines(report, 2), "[in#0] Error opening input: Invalid data\nError opening input file x.wav.");
  EXPECT_EQ(last_lines("one\n", 5), "one");
  EXPECT_EQ(last_lines("", 3), "");
}

}  // namespace
}  // namespace quillomark::core
