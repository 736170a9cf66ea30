#include "combined_analyzer/levels.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "combined_analyzer/report.hpp"
#include "core/audio_levels.hpp"
#include "core/audio_reader.hpp"
#include "core/escape_controls.hpp"

namespace quillomark::combined_analyzer {

namespace {

// Frames read from the file per block while decoding.
constexpr std::size_t BLOCK_FRAMES = 1 << 15;
// Summation leaves of the pairwise order (numpy's block size).
constexpr std::size_t PAIRWISE_BLOCK = 128;
// numpy reduces a long array through its buffer, this many values at a
// time; the pairwise order holds only within one buffer.
constexpr std::size_t REDUCE_BUFFER = 8192;
constexpr double FLOOR_FRAME_SEC = 0.05;
constexpr double FLOOR_PERCENTILE = 10.0;
constexpr double EMPTY_RANGE_DB = -99.0;

// numpy's pairwise sum of `n` values at `v` (n <= PAIRWISE_BLOCK here).
double _pairwise_leaf(const double* v, std::size_t n) {
  if (n < 8) {
    double res = -0.0;
    for (std::size_t i = 0; i < n; ++i) res += v[i];
    return res;
  }
  double r[8];
  for (int j = 0; j < 8; ++j) r[j] = v[j];
  std::size_t i = 8;
  for (; i < n - (n % 8); i += 8)
    for (int j = 0; j < 8; ++j) r[j] += v[i + j];
  double res = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
  for (; i < n; ++i) res += v[i];
  return res;
}

// Samples per block read back from the file, and blocks kept.
constexpr std::size_t CACHE_BLOCK = 4096;
constexpr std::size_t CACHE_BLOCKS = 4;

// numpy's pairwise sum of the squares of `n` values at `v` (one buffer).
double _pairwise_squares(const double* v, std::size_t n) {
  if (n <= PAIRWISE_BLOCK) {
    double buf[PAIRWISE_BLOCK];
    for (std::size_t k = 0; k < n; ++k) buf[k] = v[k] * v[k];
    return _pairwise_leaf(buf, n);
  }
  std::size_t n2 = n / 2;
  n2 -= n2 % 8;
  return _pairwise_squares(v, n2) + _pairwise_squares(v + n2, n - n2);
}

// numpy's sum of the squares of `n` values at `v`: pairwise within each
// buffer of REDUCE_BUFFER values, the buffers added in turn.
double _pairwise_blocks(const double* v, std::size_t n) {
  if (n <= REDUCE_BUFFER) return _pairwise_squares(v, n);
  double res = 0.0;
  for (std::size_t done = 0; done < n; done += REDUCE_BUFFER)
    res += _pairwise_squares(v + done, std::min(REDUCE_BUFFER, n - done));
  return res;
}

}  // namespace

// How a file's frames become one channel of doubles.
enum class Decoding {
  mono16,    // int16 values × 2^-15
  stereo16,  // (l + r) × 2^-15 / 2, the sum exact in an int
  sums32,    // the channels' integer sum × 2^-(bits-1) / channels
  doubles    // the reader's doubles, summed pairwise over the channels / channels
};

// An open recording that gives back runs of its samples, decoded as the
// scan decoded them, with the last few blocks kept.
class RecordingSource {
 public:
  RecordingSource(std::string path, std::unique_ptr<core::AudioReader> reader)
      : path_(std::move(path)), reader_(std::move(reader)) {
    const core::AudioFormat& f = reader_->format();
    channels_ = f.channels;
    const int bits = f.integer_bits();
    const bool integer = bits > 0 && bits < 32;  // 32-bit integers are read as doubles
    if (integer && bits == 16 && channels_ == 1) decoding_ = Decoding::mono16;
    else if (integer && bits == 16 && channels_ == 2) decoding_ = Decoding::stereo16;
    // Sums of c channels of `bits` bits must fit an int32.
    else if (integer && channels_ < (1 << (32 - bits))) decoding_ = Decoding::sums32;
    else decoding_ = Decoding::doubles;
    bits_ = bits;
    // Uncompressed and lossless files position to the exact frame; others
    // are only read forward, from the start again when need be.
    exact_seek_ = f.encoding != core::SampleEncoding::other;
  }

  int sample_rate() const { return reader_->format().sample_rate; }

  // Lets the scan's large read buffers go; blocks need far smaller ones.
  void release_buffers() {
    std::vector<std::int16_t>().swap(i16_);
    std::vector<std::int32_t>().swap(i32_);
    std::vector<double>().swap(f64_);
  }

  // Reads up to `frames` frames at the current place as doubles; 0 at the end.
  std::size_t read(double* out, std::size_t frames) {
    const std::size_t c = static_cast<std::size_t>(channels_);
    std::size_t got = 0;
    switch (decoding_) {
      case Decoding::mono16: {
        i16_.resize(frames);
        got = reader_->read(i16_.data(), frames);
        for (std::size_t k = 0; k < got; ++k) out[k] = static_cast<double>(i16_[k]) * (1.0 / 32768.0);
        break;
      }
      case Decoding::stereo16: {
        i16_.resize(frames * 2);
        got = reader_->read(i16_.data(), frames);
        for (std::size_t k = 0; k < got; ++k) {
          const int sum = int{i16_[2 * k]} + int{i16_[2 * k + 1]};
          out[k] = static_cast<double>(sum) * (1.0 / 32768.0) / 2.0;
        }
        break;
      }
      case Decoding::sums32: {
        i32_.resize(frames * c);
        got = reader_->read(i32_.data(), frames);
        const int shift = 32 - bits_;  // the reader's ints carry the sample in the top bits
        const double scale = std::ldexp(1.0, -(bits_ - 1));
        for (std::size_t k = 0; k < got; ++k) {
          std::int64_t sum = 0;
          for (std::size_t ch = 0; ch < c; ++ch) sum += i32_[k * c + ch] >> shift;
          out[k] = static_cast<double>(static_cast<std::int32_t>(sum)) * scale / static_cast<double>(c);
        }
        break;
      }
      case Decoding::doubles: {
        f64_.resize(frames * c);
        got = reader_->read(f64_.data(), frames);
        for (std::size_t k = 0; k < got; ++k) {
          const double* row = f64_.data() + k * c;
          if (c == 1) {
            out[k] = row[0];
            continue;
          }
          // The channel sum in the same order as the frame sums, then the mean.
          double sum = 0.0;
          for (std::size_t first = 0, left = c; left > 0;) {
            const std::size_t n = std::min(left, PAIRWISE_BLOCK);
            sum += _pairwise_leaf(row + first, n);
            first += n;
            left -= n;
          }
          out[k] = sum / static_cast<double>(c);
        }
        break;
      }
    }
    position_ += got;
    return got;
  }

  // Samples [first, first + n), all of which the scan read.
  void decode(std::size_t first, std::size_t n, double* out) {
    while (n > 0) {
      const std::size_t block = first / CACHE_BLOCK;
      const std::vector<double>& values = _block(block);
      const std::size_t from = first - block * CACHE_BLOCK;
      if (from >= values.size())
        throw std::runtime_error(core::escape_controls(path_) + ": 녹음 파일이 분석 중에 바뀜");
      const std::size_t take = std::min(n, values.size() - from);
      std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(from), take, out);
      first += take;
      out += take;
      n -= take;
    }
  }

  std::size_t memory_bytes() const {
    std::size_t bytes = i16_.capacity() * sizeof(std::int16_t) + i32_.capacity() * sizeof(std::int32_t) +
                        f64_.capacity() * sizeof(double);
    for (const Cached& c : cache_) bytes += c.values.capacity() * sizeof(double);
    return bytes;
  }

 private:
  struct Cached {
    std::size_t block = 0;
    std::uint64_t used = 0;
    std::vector<double> values;
  };

  const std::vector<double>& _block(std::size_t block) {
    ++clock_;
    for (Cached& c : cache_) {
      if (c.block == block) {
        c.used = clock_;
        return c.values;
      }
    }
    Cached* slot = nullptr;
    if (cache_.size() < CACHE_BLOCKS) {
      slot = &cache_.emplace_back();
    } else {
      slot = &*std::min_element(cache_.begin(), cache_.end(),
                                [](const Cached& a, const Cached& b) { return a.used < b.used; });
    }
    slot->block = block;
    slot->used = clock_;
    slot->values.resize(CACHE_BLOCK);
    try {
      _move_to(block * CACHE_BLOCK);
      std::size_t got = 0;
      while (got < CACHE_BLOCK) {
        const std::size_t n = read(slot->values.data() + got, CACHE_BLOCK - got);
        if (n == 0) break;
        got += n;
      }
      slot->values.resize(got);
    } catch (const std::exception& e) {
      slot->values.clear();
      slot->block = SIZE_MAX;
      throw std::runtime_error(std::string("녹음 파일 다시 읽기 실패: ") + e.what());
    }
    return slot->values;
  }

  void _move_to(std::size_t frame) {
    if (frame == position_) return;
    if (exact_seek_) {
      reader_->seek(static_cast<std::int64_t>(frame));
      position_ = frame;
      return;
    }
    if (frame < position_) {
      reader_ = std::make_unique<core::AudioReader>(path_);
      position_ = 0;
    }
    std::vector<double> skip(CACHE_BLOCK);
    while (position_ < frame) {
      if (read(skip.data(), std::min(CACHE_BLOCK, frame - position_)) == 0)
        throw std::runtime_error(core::escape_controls(path_) + ": 녹음 파일이 분석 중에 바뀜");
    }
  }

  std::string path_;
  std::unique_ptr<core::AudioReader> reader_;
  Decoding decoding_ = Decoding::doubles;
  int channels_ = 1;
  int bits_ = 0;
  bool exact_seek_ = false;
  std::size_t position_ = 0;  // the next frame the reader gives
  std::vector<std::int16_t> i16_;
  std::vector<std::int32_t> i32_;
  std::vector<double> f64_;
  std::vector<Cached> cache_;
  std::uint64_t clock_ = 0;
};

namespace {

// The whole file read once: its sample count and, when asked, the levels of
// its whole frames of `frame` samples.
struct Scan {
  std::shared_ptr<RecordingSource> source;
  std::size_t count = 0;
  int sr = 0;
  std::string error;
  std::vector<double> frame_levels;
};

Scan _scan(const std::string& audio_path, bool with_levels) {
  Scan scan;
  try {
    auto source = std::make_shared<RecordingSource>(audio_path, std::make_unique<core::AudioReader>(audio_path));
    scan.sr = source->sample_rate();
    const auto n = static_cast<long long>(FLOOR_FRAME_SEC * scan.sr);
    const std::size_t frame = with_levels && n > 0 ? static_cast<std::size_t>(n) : 0;
    // A frame may straddle two reads: the buffer keeps the unmeasured rest.
    std::vector<double> buf(BLOCK_FRAMES + frame);
    std::size_t kept = 0;
    for (;;) {
      const std::size_t got = source->read(buf.data() + kept, BLOCK_FRAMES);
      if (got == 0) break;
      scan.count += got;
      kept += got;
      if (frame == 0) {
        kept = 0;
        continue;
      }
      std::size_t at = 0;
      for (; at + frame <= kept; at += frame)
        scan.frame_levels.push_back(core::full_scale_level_db(_pairwise_blocks(buf.data() + at, frame), frame));
      std::copy(buf.begin() + static_cast<std::ptrdiff_t>(at), buf.begin() + static_cast<std::ptrdiff_t>(kept),
                buf.begin());
      kept -= at;
    }
    source->release_buffers();
    scan.source = std::move(source);
  } catch (const std::exception& e) {
    // No recording to measure: the guards stand down and say why.
    scan.error = core::escape_controls(e.what());
    scan.source.reset();
  }
  return scan;
}

}  // namespace

Samples Samples::from_doubles(std::vector<double> values) {
  Samples s;
  s.count_ = values.size();
  s.f64_ = std::move(values);
  return s;
}

Samples::Samples(std::shared_ptr<RecordingSource> source, std::size_t count)
    : count_(count), source_(std::move(source)) {}

double Samples::at(std::size_t i) const {
  double v = 0.0;
  decode(i, 1, &v);
  return v;
}

void Samples::decode(std::size_t first, std::size_t n, double* out) const {
  if (source_) source_->decode(first, n, out);
  else std::copy_n(f64_.begin() + static_cast<std::ptrdiff_t>(first), n, out);
}

double Samples::sum_squares(std::size_t first, std::size_t n) const {
  if (!source_) return _pairwise_blocks(f64_.data() + first, n);
  // A buffer at a time, as the sum itself goes.
  std::vector<double> buf(std::min(n, REDUCE_BUFFER));
  double res = 0.0;
  for (std::size_t done = 0; done < n;) {
    const std::size_t take = std::min(REDUCE_BUFFER, n - done);
    source_->decode(first + done, take, buf.data());
    const double part = _pairwise_squares(buf.data(), take);
    res = n <= REDUCE_BUFFER ? part : res + part;
    done += take;
  }
  return res;
}

std::size_t Samples::memory_bytes() const {
  return f64_.capacity() * sizeof(double) + (source_ ? source_->memory_bytes() : 0);
}

RecordingRead read_recording(const std::string& audio_path) {
  Scan scan = _scan(audio_path, false);
  RecordingRead r;
  if (!scan.source) {
    r.error = scan.error;
    return r;
  }
  r.samples = std::make_shared<const Samples>(std::move(scan.source), scan.count);
  r.sr = scan.sr;
  return r;
}

double step_repeatedly(double x, double step, double limit) {
  auto passes = [&](double v) { return step > 0 ? v > limit : v < limit; };
  for (;;) {
    const double next = x + step;
    if (next == x || passes(next)) return x;
    x = next;
    // Inside one binade all values lie on one grid, so each further sum
    // moves by the same amount d unless the step falls halfway between two
    // grid points. Take whole runs that stay well inside the binade and
    // short of the limit in one go; the last few steps are taken singly.
    int e = 0;
    std::frexp(x, &e);
    const double grid = std::ldexp(1.0, e - 53);
    const double d = (x + step) - x;
    if (x == 0.0 || d == 0.0 || std::fabs(step - d) == grid / 2) continue;
    const double lo = std::ldexp(1.0, e - 1);  // |x| in [lo, 2·lo)
    const bool growing = (x > 0) == (step > 0);
    const double room = growing ? 2 * lo - std::fabs(x) : std::fabs(x) - lo;
    const double runs = std::floor(std::min(room, std::fabs(limit - x)) / std::fabs(d)) - 2;
    if (runs >= 1) x += runs * d;
  }
}

double pcm16_step_db() { return 20.0 * std::log10(std::ldexp(1.0, -15)); }

namespace {

// The floor of a scan's frame levels, before any 16-bit clamp; nullopt when
// not one whole frame fits.
std::optional<double> _floor_of(std::vector<double> levels) {
  if (levels.empty()) return std::nullopt;
  const std::size_t m = levels.size();
  std::sort(levels.begin(), levels.end());
  const double r = FLOOR_PERCENTILE / 100.0 * static_cast<double>(m - 1);
  const double lo = std::floor(r);
  const auto k = static_cast<std::size_t>(lo);
  if (r == lo) return levels[k];
  return levels[k] + (levels[k + 1] - levels[k]) * (r - lo);
}

}  // namespace

RecordingLevels::RecordingLevels(std::string audio_path) : audio_path_(std::move(audio_path)) {}

void RecordingLevels::load() {
  if (loaded_) return;
  loaded_ = true;
  Scan scan = _scan(audio_path_, true);
  if (!scan.source) {
    error_ = scan.error.empty() ? std::string("알 수 없는 오류") : scan.error;
    return;
  }
  if (auto floor = _floor_of(std::move(scan.frame_levels)))
    raw_ = FloorTriple{*floor, std::make_shared<const Samples>(std::move(scan.source), scan.count), scan.sr};
}

std::optional<FloorTriple> RecordingLevels::noise_floor_db(bool pcm16_precision) {
  load();
  if (!error_.empty()) {
    report_line("[combined] RMS 가드 불가 (오디오 읽기 실패: " + error_ + ") — 스냅 건너뜀");
    return std::nullopt;
  }
  if (!raw_) return std::nullopt;
  FloorTriple t = *raw_;
  if (pcm16_precision) t.floor = std::max(t.floor, pcm16_step_db());
  return t;
}

std::optional<FloorTriple> detail::noise_floor_db(const std::string& audio_path, bool pcm16_precision) {
  RecordingLevels levels(audio_path);
  return levels.noise_floor_db(pcm16_precision);
}

double detail::zone_rms_db(const Samples& data, int sr, double t0, double t1) {
  const double count = static_cast<double>(data.size());
  // Truncate toward zero, then clip; out-of-range products never reach an
  // integer conversion.
  double fa = std::trunc(t0 * sr);
  double fb = std::trunc(t1 * sr);
  double a = fa > 0.0 ? std::min(fa, count) : 0.0;
  double b = fb > 0.0 ? std::min(fb, count) : 0.0;
  if (!(b > a)) return EMPTY_RANGE_DB;
  const auto ia = static_cast<std::size_t>(a);
  const auto n = static_cast<std::size_t>(b) - ia;
  return core::full_scale_level_db(data.sum_squares(ia, n), n);
}

}  // namespace quillomark::combined_analyzer
