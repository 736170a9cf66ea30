#pragma once
// Level measurement for the Smart Cut's guards: the recording's noise floor
// and the level of any stretch of it, in dB relative to full scale,
// 20·log10(RMS + 1e-9) over samples scaled to full scale 1.0 and averaged
// over the channels.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillomark::combined_analyzer {

class RecordingSource;

// One channel of a recording (the mean of the file's channels) as doubles in
// full scale 1.0. A recording's samples are not held in memory: they are
// read back from the file, a few blocks at a time, for the ranges asked
// for, so a run costs the same memory whatever the recording's length.
// Integer PCM is averaged from its integer channel sums (a sum divided by a
// power of two and the channel count is the very double the mean of the
// scaled channels gives); anything else from the reader's doubles.
class Samples {
 public:
  Samples() = default;
  // Samples held in memory.
  static Samples from_doubles(std::vector<double> values);
  // The first `count` samples of a recording, read from it on demand.
  Samples(std::shared_ptr<RecordingSource> source, std::size_t count);

  std::size_t size() const { return count_; }
  double at(std::size_t i) const;
  // Writes samples [first, first + n) to `out`. Throws std::runtime_error
  // when the recording can no longer be read there.
  void decode(std::size_t first, std::size_t n, double* out) const;
  // Sum of the squares of samples [first, first + n), added in the order of
  // numpy's sum so levels agree to the last bit with that form: pairwise
  // within blocks of 8192 values (its buffer), the blocks added in turn.
  double sum_squares(std::size_t first, std::size_t n) const;
  // Bytes held for the samples.
  std::size_t memory_bytes() const;

 private:
  std::size_t count_ = 0;
  std::vector<double> f64_;                  // held in memory, or
  std::shared_ptr<RecordingSource> source_;  // read from the recording
};

// The recording's noise floor with the samples it was measured on.
struct FloorTriple {
  double floor = 0.0;                    // dB
  std::shared_ptr<const Samples> data;  // one channel, full scale 1.0
  int sr = 0;                            // samples per second
};

// Reads the whole file once through libsndfile, downmixing while reading,
// and keeps it open for the samples to be read back. On failure `error`
// holds the reader's description and `samples` is empty.
struct RecordingRead {
  std::shared_ptr<const Samples> samples;
  int sr = 0;
  std::string error;
};
RecordingRead read_recording(const std::string& audio_path);

// One recording decoded once and measured once for all the guards of a run.
// Each request behaves as a fresh measurement would: an unreadable file
// prints its read-failure line on every request.
class RecordingLevels {
 public:
  explicit RecordingLevels(std::string audio_path);
  const std::string& audio_path() const { return audio_path_; }
  // The floor triple, or nullopt (the absent triple).
  std::optional<FloorTriple> noise_floor_db(bool pcm16_precision);

 private:
  void load();
  std::string audio_path_;
  bool loaded_ = false;
  std::string error_;  // non-empty: the file could not be read
  std::optional<FloorTriple> raw_;  // floor before the 16-bit clamp
};

// The file's noise floor: the 10th percentile of its 50 ms frame levels;
// with `pcm16_precision`, never below one 16-bit step (≈ -90.309 dB).
// Reads the file on every call; prints the read-failure line when it
// cannot be read; nullopt then, and also (silently) for a file shorter than
// one frame.
namespace detail {
std::optional<FloorTriple> noise_floor_db(const std::string& audio_path,
                                           bool pcm16_precision = false);
}  // namespace detail

// Level of samples [trunc(t0·sr), trunc(t1·sr)) clipped to the data; -99.0
// when that holds no sample.
namespace detail {
double zone_rms_db(const Samples& data, int sr, double t0, double t1);
}  // namespace detail

// Where the walk x, x + step, (x + step) + step, ... stands at its last value
// on this side of `limit` (each sum rounded as a loop adding `step` one at a
// time rounds it; `x` itself when the first step would pass `limit` or gets
// nowhere). The guards' walks cross stretches lying wholly outside the
// samples with it, where every frame measures alike, so a time far outside
// the recording costs no more than one near it. Runs where every addition
// rounds the same way are taken in one multiplication.
double step_repeatedly(double x, double step, double limit);

// 20·log10(2^-15): the level of one step of 16-bit PCM.
double pcm16_step_db();

}  // namespace quillomark::combined_analyzer
