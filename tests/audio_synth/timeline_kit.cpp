/*
 * Builds small FCPXML documents as strings and makes and reads the WAV files they point to.
 * timeline wraps caller-supplied resource and spine fragments around one fixed format r1 of
 * 1001/30000s frames. audio_asset produces an asset fragment whose media-rep src comes from
 * file_url. generate_wav has ffmpeg synthesise a 16-bit PCM file that such an asset can name, and
 * read_mono turns a written file back into samples for comparison.
 */
#include "timeline_kit.hpp"

#include <cstdint>

#include "core/audio_reader.hpp"
#include "testkit.hpp"

namespace quillomark::audio_synth::kit {

std::string timeline(const std::string& resources, const std::string& spine, const std::string& sequence_attrs) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n<fcpxml version=\"1.11\">\n"
         "  <resources>\n"
         "    <format id=\"r1\" frameDuration=\"1001/30000s\" width=\"1920\" height=\"1080\"/>\n" +
         resources +
         "  </resources>\n  <library>\n    <event name=\"e\">\n      <project name=\"p\">\n"
         "        <sequence format=\"r1\" " +
         sequence_attrs + ">\n          <spine>\n" + spine +
         "          </spine>\n        </sequence>\n      </project>\n    </event>\n  </library>\n</fcpxml>\n";
}

std::string file_url(const fs::path& path) {
  static const char HEX[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const char ch : path.string()) {
    // The cast keeps isalnum away from negative char values, and it makes each byte of a
    // multi-byte UTF-8 character above 0x7F escape on its own.
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      url.push_back(ch);
    } else {
      url += '%';
      url += HEX[c >> 4];
      url += HEX[c & 0xF];
    }
  }
  return url;
}

std::string audio_asset(const std::string& id, const fs::path& path) {
  return "    <asset id=\"" + id + "\" name=\"" + id + "\" start=\"0s\" hasAudio=\"1\">\n      <media-rep src=\"" +
         file_url(path) + "\"/>\n    </asset>\n";
}

void generate_wav(const fs::path& path, const std::string& expression, int rate, double seconds) {
  // std::to_string prints six decimals, so 1.5 seconds reaches ffmpeg as d=1.500000.
  testkit::ffmpeg({"-f", "lavfi", "-i",
                   "aevalsrc=" + expression + ":s=" + std::to_string(rate) + ":d=" + std::to_string(seconds), "-c:a",
                   "pcm_s16le", path.string()});
}

std::vector<double> read_mono(const fs::path& path) {
  core::AudioReader reader(path);
  // An EXPECT rather than an ASSERT, so a file with the wrong channel count still gets read and
  // returned.
  EXPECT_EQ(reader.format().channels, 1);
  std::vector<double> samples;
  // Reads 4096-sample blocks until read returns zero, copying only the first got entries of each
  // block, so a short last block adds no leftover values.
  std::vector<std::int16_t> block(4096);
  while (const std::size_t got = reader.read(block.data(), block.size())) samples.insert(samples.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
  return samples;
}

}  // namespace quillomark::audio_synth::kit
