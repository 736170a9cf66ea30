#include "combined_analyzer/levels.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "combined_analyzer/report.hpp"
#include "core/audio_levels.hpp"
#include "core/audio_reader.hpp"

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

// Bits of the integer PCM kept as channel sums (32-bit samples are not).
bool _is_integer_pcm(const core::AudioFormat& format, int* bits) {
  *bits = format.integer_bits();
  return *bits > 0 && *bits < 32;
}

// Frames worth reserving up front: what the header promises, but no more
// than a damaged header could make us grab needlessly.
std::size_t _reserve_hint(const std::string& path, std::int64_t frames) {
  std::error_code ec;
  auto bytes = std::filesystem::file_size(path, ec);
  if (ec || frames <= 0) return 0;
  return static_cast<std::size_t>(std::min<std::uintmax_t>(static_cast<std::uintmax_t>(frames), bytes));
}

}  // namespace

// Fills a Samples from an open file in the most compact form that keeps the
// exact doubles.
class SampleDecoder {
 public:
  // The reader's failure description when a read fails, else empty.
  static std::string decode(core::AudioReader& f, std::size_t reserve, Samples& out) {
    const int c = f.format().channels;
    int bits = 0;
    const bool integer = _is_integer_pcm(f.format(), &bits);
    out.channels_ = c;
    try {
      if (integer && bits == 16 && c == 1) _mono16(f, reserve, out);
      else if (integer && bits == 16 && c == 2) _stereo16(f, reserve, out);
      // Sums of c channels of `bits` bits must fit an int32.
      else if (integer && c < (1 << (32 - bits))) _sums32(f, c, bits, reserve, out);
      else _doubles(f, c, reserve, out);
    } catch (const core::AudioReadError& e) {
      return e.what();
    }
    return {};
  }

 private:
  static void _mono16(core::AudioReader& f, std::size_t reserve, Samples& out) {
    out.kind_ = Samples::Kind::mono16;
    out.scale_ = 1.0 / 32768.0;
    out.i16_.reserve(reserve);
    std::vector<std::int16_t> buf(BLOCK_FRAMES);
    for (;;) {
      const std::size_t got = f.read(buf.data(), BLOCK_FRAMES);
      if (got == 0) break;
      out.i16_.insert(out.i16_.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(got));
      out.count_ = out.i16_.size();
    }
  }

  static void _stereo16(core::AudioReader& f, std::size_t reserve, Samples& out) {
    out.kind_ = Samples::Kind::stereo16;
    out.scale_ = 1.0 / 32768.0;
    out.i16_.reserve(reserve);
    out.low_bits_.reserve(reserve / 64 + 1);
    std::vector<std::int16_t> buf(BLOCK_FRAMES * 2);
    std::size_t n = 0;
    for (;;) {
      const std::size_t got = f.read(buf.data(), BLOCK_FRAMES);
      if (got == 0) break;
      for (std::size_t k = 0; k < got; ++k, ++n) {
        // l + r needs 17 bits: keep the upper 16 and the lowest apart.
        int sum = int{buf[2 * k]} + int{buf[2 * k + 1]};
        out.i16_.push_back(static_cast<std::int16_t>(sum >> 1));
        if (n % 64 == 0) out.low_bits_.push_back(0);
        out.low_bits_.back() |= static_cast<std::uint64_t>(sum & 1) << (n % 64);
      }
      out.count_ = n;
    }
  }

  static void _sums32(core::AudioReader& f, int c, int bits, std::size_t reserve, Samples& out) {
    out.kind_ = Samples::Kind::sums32;
    out.scale_ = std::ldexp(1.0, -(bits - 1));
    out.i32_.reserve(reserve);
    const int shift = 32 - bits;  // the reader's ints carry the sample in the top bits
    std::vector<std::int32_t> buf(BLOCK_FRAMES * static_cast<std::size_t>(c));
    for (;;) {
      const std::size_t got = f.read(buf.data(), BLOCK_FRAMES);
      if (got == 0) break;
      for (std::size_t k = 0; k < got; ++k) {
        std::int64_t sum = 0;
        for (int ch = 0; ch < c; ++ch) sum += buf[k * static_cast<std::size_t>(c) + static_cast<std::size_t>(ch)] >> shift;
        out.i32_.push_back(static_cast<std::int32_t>(sum));
      }
      out.count_ = out.i32_.size();
    }
  }

  static void _doubles(core::AudioReader& f, int c, std::size_t reserve, Samples& out) {
    out.kind_ = Samples::Kind::doubles;
    out.f64_.reserve(reserve);
    std::vector<double> buf(BLOCK_FRAMES * static_cast<std::size_t>(c));
    for (;;) {
      const std::size_t got = f.read(buf.data(), BLOCK_FRAMES);
      if (got == 0) break;
      for (std::size_t k = 0; k < got; ++k) {
        const double* row = buf.data() + k * static_cast<std::size_t>(c);
        if (c == 1) {
          out.f64_.push_back(row[0]);
        } else {
          // The channel sum in the same order as the frame sums, then the mean.
          double sum = 0.0;
          for (std::size_t first = 0, left = static_cast<std::size_t>(c); left > 0;) {
            std::size_t n = std::min(left, PAIRWISE_BLOCK);
            sum += _pairwise_leaf(row + first, n);
            first += n;
            left -= n;
          }
          out.f64_.push_back(sum / static_cast<double>(c));
        }
      }
      out.count_ = out.f64_.size();
    }
  }
};

Samples Samples::from_doubles(std::vector<double> values) {
  Samples s;
  s.kind_ = Kind::doubles;
  s.count_ = values.size();
  s.f64_ = std::move(values);
  return s;
}

double Samples::at(std::size_t i) const {
  double v = 0.0;
  decode(i, 1, &v);
  return v;
}

void Samples::decode(std::size_t first, std::size_t n, double* out) const {
  switch (kind_) {
    case Kind::mono16:
      for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<double>(i16_[first + k]) * scale_;
      break;
    case Kind::stereo16:
      for (std::size_t k = 0; k < n; ++k) {
        std::size_t i = first + k;
        int sum = 2 * int{i16_[i]} + static_cast<int>((low_bits_[i / 64] >> (i % 64)) & 1u);
        out[k] = static_cast<double>(sum) * scale_ / 2.0;
      }
      break;
    case Kind::sums32: {
      const double c = static_cast<double>(channels_);
      for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<double>(i32_[first + k]) * scale_ / c;
      break;
    }
    case Kind::doubles:
      std::copy_n(f64_.begin() + static_cast<std::ptrdiff_t>(first), n, out);
      break;
  }
}

double Samples::sum_squares(std::size_t first, std::size_t n) const {
  if (n <= REDUCE_BUFFER) return pairwise_squares(first, n);
  double res = 0.0;
  for (std::size_t done = 0; done < n; done += REDUCE_BUFFER)
    res += pairwise_squares(first + done, std::min(REDUCE_BUFFER, n - done));
  return res;
}

double Samples::pairwise_squares(std::size_t first, std::size_t n) const {
  if (n <= PAIRWISE_BLOCK) {
    double buf[PAIRWISE_BLOCK];
    decode(first, n, buf);
    for (std::size_t k = 0; k < n; ++k) buf[k] = buf[k] * buf[k];
    return _pairwise_leaf(buf, n);
  }
  std::size_t n2 = n / 2;
  n2 -= n2 % 8;
  return pairwise_squares(first, n2) + pairwise_squares(first + n2, n - n2);
}

std::size_t Samples::memory_bytes() const {
  return i16_.capacity() * sizeof(std::int16_t) + low_bits_.capacity() * sizeof(std::uint64_t) +
         i32_.capacity() * sizeof(std::int32_t) + f64_.capacity() * sizeof(double);
}

RecordingRead read_recording(const std::string& audio_path) {
  RecordingRead r;
  try {
    core::AudioReader f(audio_path);
    auto samples = std::make_shared<Samples>();
    const std::string err = SampleDecoder::decode(f, _reserve_hint(audio_path, f.format().frames), *samples);
    if (!err.empty()) {
      r.error = err;
      return r;
    }
    r.samples = std::move(samples);
    r.sr = f.format().sample_rate;
  } catch (const std::exception& e) {
    // No recording to measure: the guards stand down and say why.
    r.error = e.what();
  }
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

// Floor of already decoded samples, before any 16-bit clamp; nullopt when
// not one whole frame fits.
std::optional<double> _floor_of(const Samples& data, int sr) {
  const auto n = static_cast<long long>(FLOOR_FRAME_SEC * sr);
  if (n <= 0 || data.size() < static_cast<std::size_t>(n)) return std::nullopt;
  const auto frame = static_cast<std::size_t>(n);
  const std::size_t m = data.size() / frame;
  std::vector<double> levels(m);
  for (std::size_t i = 0; i < m; ++i) levels[i] = core::full_scale_level_db(data.sum_squares(i * frame, frame), frame);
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
  RecordingRead r = read_recording(audio_path_);
  if (!r.samples) {
    error_ = r.error.empty() ? std::string("알 수 없는 오류") : r.error;
    return;
  }
  if (auto floor = _floor_of(*r.samples, r.sr)) raw_ = FloorTriple{*floor, std::move(r.samples), r.sr};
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
