#pragma once
// The one ffmpeg run that renders an audio plan: every clip cut from its
// media by input seeking, resampled, folded to mono, delayed to its place on
// the timeline, then all summed, padded and cut to the timeline's length.
#include <map>
#include <string>
#include <vector>

#include "audio_synth/audio_plan.hpp"

namespace quillomark::audio_synth {

inline constexpr int SAMPLE_RATE = 48000;

// Audio channel count of each media file, by the clip's src_path.
using SourceChannels = std::map<std::string, int, std::less<>>;

// The mono fold of a source: a mono source is taken as it is (the editor
// plays it at its own level on a mono mix), two or more channels become the
// equal-weight average of the first two. A source missing from `channels`
// gets the two-channel fold.
std::string mono_fold(const SourceChannels& channels, const std::string& src_path);

// The argument vector, "ffmpeg" first. Media and output paths are handed over
// absolute, so no name is read as an option or a protocol. Pure: touches no
// file. Throws std::invalid_argument for a plan without clips and for a clip
// placed before the timeline's start or its media's start.
std::vector<std::string> build_ffmpeg_command(const TimelineAudioPlan& plan, const std::string& out_wav,
                                              const SourceChannels& channels);

}  // namespace quillomark::audio_synth
