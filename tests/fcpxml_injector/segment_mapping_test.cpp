// Segments onto clip entries, entry time and the two frame types, and the
// span index that lets a split visit only the connected clips a piece
// overlaps.
#include <gtest/gtest.h>

#include <random>
#include <type_traits>

#include "fcpxml_injector/timeline/segment_mapping.hpp"
#include "fcpxml_injector/timeline/span_index.hpp"

namespace quillomark::fcpxml_injector {
namespace {

using core::Rational;

TEST(SegmentMapping, PartsOnEachEntryInEntryOrder) {
  const std::vector<ClipEntry> entries = {
      {nullptr, SeqFrames(0), SeqFrames(100), SrcFrames(0), ClipKind::asset_clip, SrcFrames(0)},
      {nullptr, SeqFrames(100), SeqFrames(250), SrcFrames(40), ClipKind::asset_clip, SrcFrames(0)},
      {nullptr, SeqFrames(250), SeqFrames(400), SrcFrames(0), ClipKind::clip, SrcFrames(0)}};
  struct Case {
    Frames start, end;
    std::vector<std::array<Frames, 3>> rows;  // entry index, sub start, sub end
  } cases[] = {
      {90, 260, {{0, 90, 100}, {1, 100, 250}, {2, 250, 260}}},
      {100, 250, {{1, 100, 250}}},
      {250, 250, {}},
      {300, 200, {}},
      {400, 450, {}},
      {50, 100, {{0, 50, 100}}},  // ends where the second entry starts
  };
  const SegmentMapper mapper(entries);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "-" + std::to_string(c.end));
    const std::vector<MappingRow> rows = mapper.map_segment_to_entries(SeqFrames(c.start), SeqFrames(c.end));
    ASSERT_EQ(rows.size(), c.rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].entry, &entries[static_cast<std::size_t>(c.rows[i][0])]);
      EXPECT_EQ(rows[i].sub_start, SeqFrames(c.rows[i][1]));
      EXPECT_EQ(rows[i].sub_end, SeqFrames(c.rows[i][2]));
    }
  }
  // Entries out of timeline order keep their list order.
  const std::vector<ClipEntry> shuffled = {entries[2], entries[0], entries[1]};
  const std::vector<MappingRow> rows = SegmentMapper(shuffled).map_segment_to_entries(SeqFrames(90), SeqFrames(260));
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].entry, &shuffled[i]);
  EXPECT_EQ(timeline_to_source_frame(entries[1], SeqFrames(100)), SrcFrames(40));
  EXPECT_EQ(timeline_to_source_frame(entries[1], SeqFrames(150)), SrcFrames(90));
  EXPECT_EQ(timeline_to_source_frame(entries[1], SeqFrames(90)), SrcFrames(30));  // outside the entry: the same line
}

// The two times do not mix: no implicit step between them or from a plain
// number, and no arithmetic across them; only the named conversions.
template <class A, class B>
concept Addable = requires(A a, B b) {
  a + b;
};
template <class A, class B>
concept Comparable = requires(A a, B b) {
  a < b;
};

TEST(FrameTypes, SequenceAndSourceFramesOnlyMeetThroughNamedConversions) {
  static_assert(!std::is_convertible_v<SeqFrames, SrcFrames> && !std::is_convertible_v<SrcFrames, SeqFrames>);
  static_assert(!std::is_constructible_v<SrcFrames, SeqFrames> && !std::is_constructible_v<SeqFrames, SrcFrames>);
  static_assert(!std::is_convertible_v<Frames, SeqFrames> && !std::is_convertible_v<SeqFrames, Frames>);
  static_assert(!Addable<SeqFrames, SrcFrames> && !Addable<SeqFrames, Frames> && Addable<SeqFrames, SeqFrames>);
  static_assert(!Comparable<SeqFrames, SrcFrames> && Comparable<SrcFrames, SrcFrames>);
  static_assert(source_length(SeqFrames(7)) == SrcFrames(7) && sequence_length(SrcFrames(-3)) == SeqFrames(-3));
  // Through an entry, there and back: the same line on both sides of it.
  const ClipEntry entry{nullptr, SeqFrames(100), SeqFrames(250), SrcFrames(40), ClipKind::asset_clip, SrcFrames(0)};
  for (const Frames f : {Frames{-5}, Frames{100}, Frames{180}, Frames{400}})
    EXPECT_EQ(source_to_timeline_frame(entry, timeline_to_source_frame(entry, SeqFrames(f))), SeqFrames(f)) << f;
  EXPECT_EQ(source_to_timeline_frame(entry, SrcFrames(40)), SeqFrames(100));
}

// Against every span checked one by one: the same ids, ascending, for
// random spans (empty and inverted ones among them) and ranges.
TEST(SpanIndex, FindsExactlyTheOverlappingSpans) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> at(0, 2000), len(-20, 300);
  for (int round = 0; round < 20; ++round) {
    detail::SpanIndex index;
    std::vector<std::pair<Rational, Rational>> spans;
    const int n = round == 0 ? 0 : 1 + round * 13;
    for (int i = 0; i < n; ++i) {
      const Rational s(at(rng), 7);
      const Rational e = s + Rational(len(rng), 7);
      spans.emplace_back(s, e);
      index.add(s, e, static_cast<std::size_t>(i));
    }
    index.seal();
    for (int q = 0; q < 50; ++q) {
      const Rational from(at(rng), 7);
      const Rational to = from + Rational(len(rng), 7);
      std::vector<std::size_t> expected;
      for (std::size_t i = 0; i < spans.size(); ++i) {
        const Rational lo = std::max(spans[i].first, from), hi = std::min(spans[i].second, to);
        if (lo < hi) expected.push_back(i);
      }
      ASSERT_EQ(index.overlapping(from, to), expected) << "round " << round << " query " << q;
    }
  }
}

}  // namespace
}  // namespace quillomark::fcpxml_injector
