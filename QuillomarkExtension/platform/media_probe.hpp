#pragma once
// What a media file holds, as the preview needs it: its length, and for
// each track its kind, picture size and display rotation.
//
//   FfprobeMediaProbe probe;                       // ffprobe as the tools find it
//   if (auto info = probe.probe("/Volumes/a.mov"))
//     if (const MediaTrackInfo* v = info->firstTrack(MediaKind::video)) ...
//
// TableMediaProbe answers from a table instead, for tests; it also counts
// what it was asked.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/media_transform.hpp"
#include "platform/composition_plan.hpp"
#include "platform/geometry.hpp"

namespace quillomark::platform {

struct MediaTrackInfo {
  MediaKind kind = MediaKind::video;
  Size naturalSize;       // pixels as stored (0 x 0 for sound)
  double rotation = 0;    // degrees clockwise the picture is turned for display, in [0, 360)

  // Maps the stored picture onto its displayed orientation, the result
  // starting at the origin (a quarter turn of 1920x1080 covers 1080x1920).
  MediaTransform preferredTransform() const;
  bool operator==(const MediaTrackInfo&) const = default;
};

struct MediaInfo {
  double duration = 0;  // seconds; not finite when the file does not say
  std::vector<MediaTrackInfo> tracks;

  const MediaTrackInfo* firstTrack(MediaKind kind) const;
};

class MediaProbe {
 public:
  virtual ~MediaProbe() = default;
  // Nothing when the file is missing, not a regular file or not media.
  virtual std::optional<MediaInfo> probe(const std::filesystem::path& file) = 0;
};

// Runs ffprobe (argument vector, absolute paths, a time limit) on the file.
class FfprobeMediaProbe : public MediaProbe {
 public:
  // ffprobe where the tools look for it; nothing found: every probe fails.
  FfprobeMediaProbe();
  explicit FfprobeMediaProbe(std::optional<std::string> ffprobePath);
  std::optional<MediaInfo> probe(const std::filesystem::path& file) override;
  const std::optional<std::string>& ffprobePath() const { return ffprobe_; }

 private:
  std::optional<std::string> ffprobe_;
};

// ffprobe's JSON report (-show_format -show_streams) read into MediaInfo;
// nothing when it is not such a report or names no audio or video stream.
std::optional<MediaInfo> mediaInfoFromFfprobeJson(const std::string& report);

class TableMediaProbe : public MediaProbe {
 public:
  void set(const std::string& path, MediaInfo info) { table_[path] = std::move(info); }
  void remove(const std::string& path) { table_.erase(path); }
  std::optional<MediaInfo> probe(const std::filesystem::path& file) override;
  // Every path asked for, in order.
  const std::vector<std::string>& probed() const { return probed_; }
  std::size_t timesProbed(const std::string& path) const;

 private:
  std::map<std::string, MediaInfo> table_;
  std::vector<std::string> probed_;
};

}  // namespace quillomark::platform
