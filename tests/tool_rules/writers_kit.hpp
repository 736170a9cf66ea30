// The tools that write a file, as the rules over all the tools run them,
// the inputs they read, and the team's folder the account suites write in:
// one place for every suite here that runs them.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "team_kit.hpp"

namespace quillomark::testkit {

// A tool that writes a file: its arguments with "%" for the output, the
// output's name, and what each of its failure lines starts with.
struct Writer {
  const char* tool;
  std::vector<std::string> args;
  std::string name;
  std::string tag;
  // The output is a chapters document the run reads and rewrites in place.
  bool rewrites = false;
};

// Every tool that writes a file, its output named "%", reading the inputs
// in `inputs` (the team's, with the inputs put_writer_inputs adds).
std::vector<Writer> writers_reading(const std::filesystem::path& inputs);

// A timeline of two seconds of the recording `media`.
std::string mix_timeline(const std::filesystem::path& media);

// What the writers read beyond the team's inputs, put in `inputs` for
// every account to read: chunk_boundary_finder's silences and audio_synth's
// timeline (two seconds of speech.wav).
void put_writer_inputs(const std::filesystem::path& inputs);

// The test kit's team, the user's folder for the team where the outputs go
// (set-group-ID, the team may write it, not sticky) and a work folder of
// the user's own; the umask 022 while the test runs.
class TeamFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path in(const std::string& name) const { return team->inputs / name; }
  const Identity& user() const { return team->user; }
  // Whether the teammate may read `path`.
  bool teammate_reads(const std::filesystem::path& path) const;

  std::optional<Team> team;
  std::filesystem::path shared, work;
  mode_t umask_before = 0;
};

}  // namespace quillomark::testkit
