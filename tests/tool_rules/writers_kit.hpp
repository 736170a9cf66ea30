// The tools that write a file, as the rules over all the tools run them,
// and the inputs they read: one table for every suite here that runs them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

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

}  // namespace quillomark::testkit
