#pragma once
// Small timelines and generated media for the audio_synth suites.
#include <filesystem>
#include <string>
#include <vector>

namespace quillomark::audio_synth::kit {

namespace fs = std::filesystem;

// A version 1.11 document: `resources` inside <resources>, `spine` inside
// the spine of one sequence whose extra attributes are `sequence_attrs`.
std::string timeline(const std::string& resources, const std::string& spine,
                     const std::string& sequence_attrs = R"(tcStart="0s")");

// An audible asset `id` of the file at `path` (a file:// URL with its path
// percent-encoded).
std::string audio_asset(const std::string& id, const fs::path& path);

// "file://" and the path, bytes other than letters, digits and -._~/ as %XX.
std::string file_url(const fs::path& path);

// ffmpeg lavfi aevalsrc `expression` (one per channel, joined by |) at
// `rate` for `seconds`, as 16-bit PCM WAV at `path`.
void generate_wav(const fs::path& path, const std::string& expression, int rate, double seconds);

// The samples of a 16-bit mono WAV.
std::vector<double> read_mono(const fs::path& path);

}  // namespace quillomark::audio_synth::kit
