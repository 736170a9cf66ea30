#pragma once
// Frame counts that know which time they count in. A position on the
// exported sequence (counted from its tcStart) and a position in a clip's
// own time (its `start` onwards) are both whole sequence frames, and mixing
// them up moves a piece or a title without any error. Each is its own type:
// arithmetic stays within a type, a plain number becomes one only by an
// explicit constructor, and one becomes the other only through a named
// conversion (a clip entry's mapping, or the *_length functions below for
// a length that is the same in both).
#include <compare>
#include <cstdint>
#include <ostream>

namespace quillomark::fcpxml_injector {

// A sequence frame index, or a count of sequence frames, not yet placed in
// either time (what the time conversions of frame_time.hpp give).
// Conversions keep every frame count within +-FRAME_LIMIT (frame_time.hpp),
// so sums and differences of a few of them never overflow.
using Frames = std::int64_t;

template <class Tag>
class FrameCount {
 public:
  constexpr FrameCount() = default;
  constexpr explicit FrameCount(Frames count) : count_(count) {}

  // The plain number, for the time conversions and the texts.
  constexpr Frames count() const { return count_; }

  constexpr FrameCount& operator+=(FrameCount other) {
    count_ += other.count_;
    return *this;
  }
  constexpr FrameCount& operator-=(FrameCount other) {
    count_ -= other.count_;
    return *this;
  }
  friend constexpr FrameCount operator+(FrameCount a, FrameCount b) { return a += b; }
  friend constexpr FrameCount operator-(FrameCount a, FrameCount b) { return a -= b; }
  friend constexpr auto operator<=>(FrameCount, FrameCount) = default;
  friend constexpr bool operator==(FrameCount, FrameCount) = default;
  friend std::ostream& operator<<(std::ostream& out, FrameCount f) { return out << f.count_; }

 private:
  Frames count_ = 0;
};

// Frames of the sequence: a position counted from its tcStart (or, for a
// rebuilt storyline, from its first frame), or a length on it.
using SeqFrames = FrameCount<struct SequenceTimeTag>;

// Frames of a clip's own time: where a piece starts in its source, where a
// marker or a connected clip sits inside its clip, or a length there.
using SrcFrames = FrameCount<struct SourceTimeTag>;

// A length carried from one time to the other. Both count sequence frames,
// only the origin differs, so the number stays as it is.
constexpr SrcFrames source_length(SeqFrames length) { return SrcFrames(length.count()); }
constexpr SeqFrames sequence_length(SrcFrames length) { return SeqFrames(length.count()); }

}  // namespace quillomark::fcpxml_injector
