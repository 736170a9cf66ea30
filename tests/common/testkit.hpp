#pragma once
// What every suite needs: a fresh scratch folder, the built tools, generated
// audio and FCPXML validation.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/process.hpp"

namespace quillomark::testkit {

namespace fs = std::filesystem;

// A fresh folder removed with everything in it when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

fs::path bin_path(const std::string& tool);   // build/bin/<tool>
fs::path lib_path(const std::string& file);   // build/lib/<file>
fs::path fixture(const std::string& name);    // tests/fixtures/<name>
fs::path dtd_path(const std::string& version);  // "1.11" -> .../FCPXMLv1_11.dtd

// Runs a built tool with an argument vector; never through a shell.
core::ProcessResult run_tool(const std::string& tool, const std::vector<std::string>& args,
                             const core::ProcessOptions& opts = {});

void write_text(const fs::path& p, const std::string& content);
std::string read_text(const fs::path& p);

// Non-empty lines of a stream's text.
std::vector<std::string> lines_of(const std::string& text);

// Runs ffmpeg with the arguments (after "-y -nostdin -hide_banner -loglevel error")
// and fails the current test when it fails.
void ffmpeg(const std::vector<std::string>& args);

// A plain PCM WAV (format tag 1, 16-bit) from samples, written directly.
void write_wav16(const fs::path& p, int rate, int channels, const std::vector<short>& interleaved);

// Validates an FCPXML file against the DTD of `version` with xmllint; returns
// xmllint's complaint, empty when valid.
std::string fcpxml_dtd_errors(const fs::path& file, const std::string& version);

}  // namespace quillomark::testkit
