/*
 * Finds out what a media file holds by running ffprobe under a time limit and parsing its JSON
 * report into a MediaInfo. That result holds the duration plus the audio and video tracks, and
 * video tracks also carry a size and a clockwise rotation. Parsing is separate from the process
 * run, so a report can be fed in directly. TableMediaProbe answers from a map and logs each path
 * asked for, and preferredTransform turns a track's size and rotation into a display transform.
 */
#include "platform/media_probe.hpp"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>

#include "core/executables.hpp"
#include "core/file_checks.hpp"
#include "core/json.hpp"
#include "core/numbers.hpp"
#include "core/process.hpp"

namespace quillomark::platform {

namespace {

// A probe that has not answered by then is taken as a failure: the editor
// waits for it while it is built.
constexpr std::chrono::milliseconds PROBE_TIME_LIMIT{20000};

double probeNormalizedDegrees(double degrees) {
  if (!std::isfinite(degrees)) return 0;
  // fmod keeps the input's sign, so -90 becomes 270. A tiny negative remainder can round up to
  // exactly 360 when 360 is added, and that is mapped back to 0.
  double r = std::fmod(degrees, 360.0);
  if (r < 0) r += 360.0;
  return r == 360.0 ? 0 : r;
}

// ffprobe writes numbers as texts in some places and as numbers in others.
std::optional<double> probeNumber(const nlohmann::ordered_json& j) {
  if (j.is_number()) return j.get<double>();
  if (!j.is_string()) return std::nullopt;
  const std::string& s = j.get_ref<const std::string&>();
  const auto n = core::parse_leading_float(s);
  // The whole text must be a number: "12.5" gives 12.5, while "12.5s" gives nothing.
  if (!n || n->length != s.size()) return std::nullopt;
  return n->value;
}

}  // namespace

MediaTransform MediaTrackInfo::preferredTransform() const {
  // Example: a rotation of 90 on 1920x1080 maps to x in [-1080, 0] and y in [0, 1920], and the
  // translation by 1080 moves it back to the origin.
  const MediaTransform turn = MediaTransform::rotation(rotation * std::numbers::pi / 180.0);
  const Rect turned = turn.apply(Rect{{0, 0}, naturalSize});
  return turn.concatenating(MediaTransform::translation(-turned.minX(), -turned.minY()));
}

const MediaTrackInfo* MediaInfo::firstTrack(MediaKind kind) const {
  for (const auto& t : tracks)
    if (t.kind == kind) return &t;
  return nullptr;
}

std::optional<MediaInfo> mediaInfoFromFfprobeJson(const std::string& report) {
  nlohmann::ordered_json doc;
  try {
    doc = nlohmann::ordered_json::parse(report);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  if (!doc.is_object()) return std::nullopt;
  MediaInfo info;
  // Starting from NaN means a report without a numeric format duration leaves the duration not
  // finite instead of 0.
  info.duration = std::numeric_limits<double>::quiet_NaN();
  if (auto f = doc.find("format"); f != doc.end() && f->is_object())
    if (auto d = f->find("duration"); d != f->end())
      if (auto v = probeNumber(*d)) info.duration = *v;
  auto streams = doc.find("streams");
  // A report without a streams array is rejected even when it has a format duration.
  if (streams == doc.end() || !streams->is_array()) return std::nullopt;
  for (const auto& s : *streams) {
    if (!s.is_object()) continue;
    const std::string type = s.value("codec_type", "");
    MediaTrackInfo track;
    if (type == "audio") {
      track.kind = MediaKind::audio;
    } else if (type == "video") {
      // A cover picture is a video stream of one frame, not a picture track.
      if (auto disp = s.find("disposition"); disp != s.end() && disp->is_object())
        if (disp->value("attached_pic", 0) == 1) continue;
      track.kind = MediaKind::video;
      const double w = s.contains("width") ? probeNumber(s["width"]).value_or(0) : 0;
      const double h = s.contains("height") ? probeNumber(s["height"]).value_or(0) : 0;
      track.naturalSize = Size{w, h};
      // The display matrix turns counterclockwise; the older tag names the
      // clockwise turn.
      std::optional<double> clockwise;
      if (auto sd = s.find("side_data_list"); sd != s.end() && sd->is_array())
        for (const auto& e : *sd)
          if (e.is_object() && e.contains("rotation"))
            if (auto v = probeNumber(e["rotation"])) clockwise = -*v;
      if (!clockwise)
        if (auto tags = s.find("tags"); tags != s.end() && tags->is_object() && tags->contains("rotate"))
          clockwise = probeNumber((*tags)["rotate"]);
      // Example: side-data rotation -90 gives 90; a rotate tag of 270 stays 270; with neither
      // present the rotation is 0.
      track.rotation = probeNormalizedDegrees(clockwise.value_or(0));
    } else {
      continue;
    }
    info.tracks.push_back(track);
  }
  // A file whose streams are all skipped, such as subtitles only or a lone cover picture, yields
  // nothing.
  if (info.tracks.empty()) return std::nullopt;
  return info;
}

FfprobeMediaProbe::FfprobeMediaProbe() {
  try {
    ffprobe_ = core::find_executable("ffprobe");
  } catch (const std::exception&) {
    // The constructor does not fail when the search throws; every later probe just returns
    // nothing.
    ffprobe_.reset();  // a damaged installation: no preview
  }
}

FfprobeMediaProbe::FfprobeMediaProbe(std::optional<std::string> ffprobePath) : ffprobe_(std::move(ffprobePath)) {}

std::optional<MediaInfo> FfprobeMediaProbe::probe(const std::filesystem::path& file) {
  if (!ffprobe_) return std::nullopt;
  // A FIFO or a device would make ffprobe wait or read forever.
  if (core::file_kind(file) != core::FileKind::regular) return std::nullopt;
  core::ProcessOptions options;
  options.timeout = PROBE_TIME_LIMIT;
  core::ProcessResult result;
  try {
    // Only the fields that mediaInfoFromFfprobeJson reads are requested.
    result = core::run_process({*ffprobe_, "-v", "error", "-print_format", "json", "-show_entries",
                                "format=duration:stream=codec_type,width,height:stream_tags=rotate:"
                                "stream_side_data=rotation:stream_disposition=attached_pic",
                                core::child_path(file)},
                               options);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // A timeout, a nonzero exit or a launch that threw all count as not media.
  if (result.timed_out || result.exit_code != 0) return std::nullopt;
  return mediaInfoFromFfprobeJson(result.out);
}

std::optional<MediaInfo> TableMediaProbe::probe(const std::filesystem::path& file) {
  // Each call is logged before the lookup, so misses also count in timesProbed.
  probed_.push_back(file.string());
  auto it = table_.find(file.string());
  if (it == table_.end()) return std::nullopt;
  return it->second;
}

std::size_t TableMediaProbe::timesProbed(const std::string& path) const {
  std::size_t n = 0;
  for (const auto& p : probed_) n += p == path;
  return n;
}

}  // namespace quillomark::platform
