#pragma once
// The silence-cut timeline as text: one video asset and its voiced passages
// laid back to back on the storyline of a new project, every time a whole
// number of 1001/30000 s frames (29.97 fps, non-drop).
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillomark::fcpauditok {

inline constexpr std::int64_t FRAME_DURATION_NUM = 1001;
inline constexpr std::int64_t TIMEBASE = 30000;

// One voiced passage: where it starts in the media and how long it lasts,
// in frames.
struct VoiceSegment {
  std::int64_t start_frames = 0;
  std::int64_t duration_frames = 0;
};

// Seconds × 30000 / 1001 in double precision, in that order, rounded to the
// nearest frame (halves to even). Throws std::out_of_range for a value that
// is not finite or counts more frames than 64 bits hold.
std::int64_t sec_to_frames(double seconds);

// "<frames × 1001>/30000s", never reduced: 0 frames are "0/30000s".
std::string frames_to_fcp_time(std::int64_t frames);

// A name or text the timeline cannot carry: bytes that are not UTF-8, or
// characters XML 1.0 does not allow (control characters, U+FFFE...).
class UnwritableText : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Throws UnwritableText naming `what` when `text` cannot stand in the document.
void check_writable_text(std::string_view text, std::string_view what);

struct TimelineDocument {
  std::string xml_content;  // the whole document, UTF-8, no final line feed
  std::int64_t total_voice_frames = 0;
};

// The document for `video_path` (made absolute and normalised, links not
// followed) and its voice segments in timeline order. Pure. Throws
// UnwritableText for a name the document cannot carry.
TimelineDocument build_fcpxml(const std::filesystem::path& video_path, const std::vector<VoiceSegment>& segments,
                              double total_duration_sec, std::string_view asset_name, std::string_view event_name,
                              std::string_view project_name);

namespace detail {
// "file://" and the path's UTF-8 bytes, letters, digits and "-._~/" kept,
// every other byte as %XX (upper-case hex).
std::string file_url(std::string_view absolute_path);
// & < > " as their entity references.
std::string escape_attribute(std::string_view text);
}  // namespace detail

}  // namespace quillomark::fcpauditok
