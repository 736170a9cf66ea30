// The spine clip index: which spine children get entries, their fields,
// the conform flags per rate pair and the two lookups.
#include "subtitle_injector/clip_index.hpp"

#include <gtest/gtest.h>

#include <random>

#include "core/fcp_time.hpp"
#include "injector_test_support.hpp"
#include "testkit.hpp"

namespace quillomark::subtitle_injector {
namespace {

using test_support::LogCapture;
using test_support::parse_doc;
using test_support::root_of;

// Builds a minimal document whose sequence uses format 'rs' with the given frame duration. Extra
// resources sit beside it, so a clip's format attribute can point at one of them.
std::string doc_with(const std::string& seq_fd, const std::string& resources, const std::string& spine) {
  return "<fcpxml version='1.11'><resources><format id='rs' frameDuration='" + seq_fd + "'/>" + resources +
         "</resources><library><event><project name='p'><sequence format='rs'><spine>" + spine +
         "</spine></sequence></project></event></library></fcpxml>";
}

// Takes the first spine under the project, not a nested one, and passes the root so format and
// media references can be resolved.
SpineIndex index_of(InjectorState& st, const core::XmlDocPtr& doc) {
  const xmlNode* spine = core::first_descendant(core::first_descendant(root_of(doc), "project"), "spine");
  return detail::build_asset_clip_index(st, spine, root_of(doc));
}

TEST(ClipIndex, EntryFieldsFromTheClip) {
  InjectorState st;
  auto doc = parse_doc(doc_with("1001/30000s", "<format id='r2' frameDuration='1001/30000s'/>",
                                "<asset-clip ref='a' format='r2' offset='3600s' duration='10s' start='7s'/>"));
  // Source and sequence share 1001/30000 and there is no conform-rate element, so both flags stay
  // false. The timeline end is offset plus duration: 3600 + 10 = 3610.
  const SpineIndex idx = index_of(st, doc);
  ASSERT_EQ(idx.size(), 1u);
  const SpineIndexEntry& e = idx[0];
  EXPECT_TRUE(core::is_element(e.ac, "asset-clip"));
  EXPECT_EQ(e.tl_start, 3600);
  EXPECT_EQ(e.tl_end, 3610);
  EXPECT_EQ(e.duration, 10);
  EXPECT_EQ(e.src_start, 7);
  EXPECT_EQ(e.src_frame_duration, Rational(1001, 30000));
  EXPECT_EQ(e.conform_scaled, false);
  EXPECT_EQ(e.boundary_active, false);
}

TEST(ClipIndex, WhichChildrenGetEntries) {
  InjectorState st;
  LogCapture log(st);
  auto doc = parse_doc(doc_with(
      "1/25s",
      "<format id='r2' frameDuration='1001/24000s'/>"
      "<media id='m1'><multicam format='r2'/></media><media id='m2'><multicam/></media>",
      "<asset-clip name='late' offset='10s' duration='2s' format='r2'/>"
      "<asset-clip name='early' offset='0s' duration='2s'/>"                 // no format: sequence frame
      "<gap name='g-audio' offset='2s' duration='1s' start='5s'><audio lane='-1' ref='x'/></gap>"
      "<gap name='g-title' offset='3s' duration='1s'><title ref='e' lane='1'/></gap>"
      "<gap name='g-bare' offset='4s' duration='1s'/>"
      "<clip name='compound' offset='5s' duration='1s' start=''><spine><asset-clip name='inner'/></spine></clip>"
      "<mc-clip name='mc-known' ref='m1' offset='6s' duration='1s'/>"
      "<mc-clip name='mc-unknown' ref='nope' offset='7s' duration='1s'/>"
      "<mc-clip name='mc-noformat' ref='m2' offset='8s' duration='1s'/>"
      "<ref-clip name='ref' offset='9s' duration='1s'/><title name='t' offset='9s' duration='1s' ref='e'/>"));
  // Entries go to asset-clips, a gap holding audio, the compound clip and every mc-clip, in offset
  // order, so 'late' at 10 s comes last. No entry goes to a gap holding only a title or nothing,
  // the ref-clip, the spine title, or the asset-clip nested in the compound clip.
  const SpineIndex idx = index_of(st, doc);
  std::vector<std::string> names;
  for (const auto& e : idx) names.push_back(core::get_attr(e.ac, "name").value_or(""));
  EXPECT_EQ(names, (std::vector<std::string>{"early", "g-audio", "compound", "mc-known", "mc-unknown",
                                              "mc-noformat", "late"}));
  const Rational seq(1, 25), src24(1001, 24000);
  // mc-known takes 1001/24000 through media m1's multicam format. An unknown ref, a multicam
  // without a format, or a clip with no format falls back to the sequence's 1/25.
  const std::vector<Rational> fds = {seq, seq, seq, src24, seq, seq, src24};
  for (std::size_t i = 0; i < idx.size(); ++i) EXPECT_EQ(idx[i].src_frame_duration, fds[i]) << names[i];
  EXPECT_EQ(idx[1].src_start, 5);  // a gap's own start
  EXPECT_EQ(idx[2].src_start, 0);  // an empty start reads as 0
  EXPECT_EQ(log.text(), "");       // the sequence has a frame: no warning
}

TEST(ClipIndex, StableOrderOfEqualStarts) {
  InjectorState st;
  auto doc = parse_doc(doc_with("1/25s", "",
                                "<asset-clip name='b' offset='5s' duration='1s'/>"
                                "<asset-clip name='a1' offset='0s' duration='0s'/>"
                                "<asset-clip name='a2' offset='0s' duration='5s'/>"));
  // a1 and a2 both start at 0 and keep their document order, even though a1 has zero length. b
  // comes first in the document but sorts after them.
  const SpineIndex idx = index_of(st, doc);
  ASSERT_EQ(idx.size(), 3u);
  EXPECT_EQ(core::get_attr(idx[0].ac, "name"), "a1");
  EXPECT_EQ(core::get_attr(idx[1].ac, "name"), "a2");
  EXPECT_EQ(core::get_attr(idx[2].ac, "name"), "b");
}

TEST(ClipIndex, ConformFlagsPerRatePair) {
  struct Case {
    const char* seq_fd;
    const char* src_fd;
    const char* conform;  // the conform-rate element, or "" for none
    bool boundary_active;
    bool conform_scaled;
  };
  // With no conform-rate, or with scaleEnabled='0', neither flag is set; any other value, 'yes'
  // included, enables it. Among enabled rows, only 23.976 and 47.95 sources into a 60 sequence
  // stay unscaled. The 100/6000s row must match the 1/60s row, so rates compare by value.
  const Case cases[] = {
      {"1/60s", "1001/24000s", "", false, false},
      {"1/60s", "1001/24000s", "<conform-rate scaleEnabled='0'/>", false, false},
      {"1/60s", "1001/24000s", "<conform-rate/>", true, false},  // 23.976 in exactly 60: not scaled
      {"100/6000s", "1001/24000s", "<conform-rate/>", true, false},
      {"1/60s", "1001/48000s", "<conform-rate srcFrameRate='47.95'/>", true, false},
      {"1001/60000s", "1001/24000s", "<conform-rate/>", true, true},
      {"1/60s", "1/24s", "<conform-rate/>", true, true},
      {"1/60s", "1001/30000s", "<conform-rate/>", true, true},
      {"1/60s", "1001/60000s", "<conform-rate/>", true, true},
      {"1/30s", "1001/24000s", "<conform-rate scaleEnabled='1'/>", true, true},
      {"1/25s", "1/24s", "<conform-rate scaleEnabled='yes'/>", true, true},
      {"1/50s", "1/25s", "<conform-rate/>", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.seq_fd) + " / " + c.src_fd + " / " + c.conform);
    // A fresh state per row, so nothing from one rate pair carries into the next.
    InjectorState st;
    auto doc = parse_doc(doc_with(c.seq_fd, std::string("<format id='r2' frameDuration='") + c.src_fd + "'/>",
                                  std::string("<asset-clip format='r2' offset='0s' duration='5s'>") + c.conform +
                                      "</asset-clip>"));
    const SpineIndex idx = index_of(st, doc);
    ASSERT_EQ(idx.size(), 1u);
    EXPECT_EQ(idx[0].boundary_active, c.boundary_active);
    EXPECT_EQ(idx[0].conform_scaled, c.conform_scaled);
  }
}

TEST(ClipIndex, SequenceWarningPerConsultation) {
  // No sequence frame: one warning per unresolved format and one per
  // enabled conform-rate.
  InjectorState st;
  LogCapture log(st);
  // The sequence has no format, so clips needing its frame fall back to 1001/30000. The first clip
  // warns once for its missing format, the second once for its conform-rate, and the third twice,
  // making four lines.
  auto doc = parse_doc(
      "<fcpxml><resources><format id='r2' frameDuration='1/24s'/></resources><project><sequence><spine>"
      "<asset-clip offset='0s' duration='1s'/>"
      "<asset-clip offset='1s' duration='1s' format='r2'><conform-rate/></asset-clip>"
      "<asset-clip offset='2s' duration='1s'><conform-rate/></asset-clip>"
      "</spine></sequence></project></fcpxml>");
  const xmlNode* spine = core::first_descendant(root_of(doc), "spine");
  const SpineIndex idx = detail::build_asset_clip_index(st, spine, root_of(doc));
  ASSERT_EQ(idx.size(), 3u);
  EXPECT_EQ(idx[0].src_frame_duration, Rational(1001, 30000));
  const auto lines = testkit::lines_of(log.text());
  EXPECT_EQ(lines.size(), 4u);
  for (const auto& l : lines) EXPECT_EQ(l, "[WARN] sequence frameDuration 못 찾음. fallback 29.97fps 사용");
}

TEST(ClipIndex, UnreadableTimesEndTheBuild) {
  struct Case {
    const char* clip;
    const char* message;
  };
  const Case cases[] = {
      {"<asset-clip offset='1.5s' duration='1s'/>", "FCP 시간 표기 파싱 실패: 1.5s"},
      {"<asset-clip offset='0s' duration='-1s'/>", "FCP 시간 표기 파싱 실패: -1s"},
      {"<asset-clip offset='0s' duration='1s' start='x'/>", "FCP 시간 표기 파싱 실패: x"},
      {"<asset-clip offset='0s' duration='1s' format='bad'/>", "frameDuration 파싱 실패: 2s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clip);
    InjectorState st;
    // Every row also declares format 'bad' with frameDuration 2s, which only the last row's clip
    // uses. The thrown message quotes the failing text, such as the decimal '1.5s' offset.
    auto doc = parse_doc(doc_with("1/25s", "<format id='bad' frameDuration='2s'/>", c.clip));
    try {
      // Any exception other than core::TimeTextError escapes and fails the test.
      index_of(st, doc);
      ADD_FAILURE() << "built";
    } catch (const core::TimeTextError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// Only the timeline fields are set, given in microseconds: span(0, 5000000) covers [0, 5) s with
// duration 5.
SpineIndexEntry span(long long start_us, long long end_us) {
  SpineIndexEntry e;
  e.tl_start = Rational(start_us, 1000000);
  e.tl_end = Rational(end_us, 1000000);
  e.duration = e.tl_end - e.tl_start;
  return e;
}

// Returns the entry's position in the index's storage by pointer subtraction, or -1 for null. e
// must point into idx's own entries.
long long found(const SpineIndex& idx, const SpineIndexEntry* e) {
  return e ? static_cast<long long>(e - idx.entries().data()) : -1;
}

TEST(ClipIndex, LookupsAtCutsAndGaps) {
  const SpineIndex adjacent({span(0, 5000000), span(5000000, 9000000)});
  struct Case {
    const SpineIndex* idx;
    Rational t;
    long long at;
  };
  const SpineIndex gapped({span(0, 5000000), span(6000000, 9000000)});
  // Clip 1 spans [5, 5), so it can only hold a t just below 5, within the tolerance. At exactly 5,
  // clip 2 takes over.
  const SpineIndex zero({span(0, 4000000), span(5000000, 5000000), span(5000000, 6000000)});
  // find_clip_at takes the first clip whose start, less a small tolerance, is at or before t and
  // whose end is after t. On adjacent, t = 5 passes clip 0 (its end is excluded) for clip 1. By
  // these rows the tolerance is at least one microsecond and under two.
  const Case cases[] = {
      {&adjacent, 5, 1},                            // the cut selects the next clip
      {&adjacent, Rational(49999995, 10000000), 0},
      {&adjacent, 9, -1},
      {&adjacent, Rational(-1, 1000000), 0},        // a microsecond early still counts
      {&adjacent, Rational(-2, 1000000), -1},
      {&gapped, Rational(59999995, 10000000), 1},
      {&gapped, Rational(11, 2), -1},
      {&zero, Rational(4999999, 1000000), 1},       // only the zero-length clip holds it
      {&zero, Rational(49999995, 10000000), 1},
      {&zero, 5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t.to_string());
    EXPECT_EQ(found(*c.idx, detail::find_clip_at(*c.idx, c.t)), c.at);
  }
  const SpineIndex three({span(0, 5000000), span(5000000, 9000000), span(9000000, 10000000)});
  // The next clip must start strictly after t: after 5, clip 1 starting at 5 is passed over for
  // clip 2 at 9, and after 9 there is none.
  EXPECT_EQ(found(three, detail::find_next_clip_after(three, 5)), 2);
  EXPECT_EQ(found(three, detail::find_next_clip_after(three, 9)), -1);
  EXPECT_EQ(found(three, detail::find_next_clip_after(three, -1)), 0);
  // An empty index answers null to both lookups.
  const SpineIndex empty;
  EXPECT_EQ(detail::find_clip_at(empty, 0), nullptr);
  EXPECT_EQ(detail::find_next_clip_after(empty, 0), nullptr);
}

TEST(ClipIndex, LookupsAnswerWhatAScanInListOrderAnswers) {
  // Overlapping, nested and zero-length clips included: the binary searches
  // must pick the same entry as the first-match scan.
  std::mt19937 rng(8);
  // With a fixed seed, entries start within 0..40 s and last 0..12 s. Probes sit on each whole
  // second from -2 to 54, shifted by -1.5 to +1.5 microseconds in half-microsecond steps,
  // straddling the tolerance.
  std::uniform_int_distribution<int> pos(0, 40), len(0, 12), tick(-3, 3);
  for (int round = 0; round < 200; ++round) {
    std::vector<SpineIndexEntry> es;
    const int n = 1 + round % 9;
    for (int i = 0; i < n; ++i) {
      const long long s = pos(rng) * 1000000LL;
      es.push_back(span(s, s + len(rng) * 1000000LL));
    }
    const SpineIndex idx(es);
    for (int k = -2; k <= 54; ++k) {
      const Rational t = Rational(k) + Rational(tick(rng), 2000000);
      const SpineIndexEntry* want_at = nullptr;
      const SpineIndexEntry* want_next = nullptr;
      // The reference walks the index in its own order and keeps the first entry meeting each
      // condition. The lookups must return that very entry.
      for (const auto& e : idx) {
        if (!want_at && e.tl_start - SPLIT_EPSILON <= t && t < e.tl_end) want_at = &e;
        if (!want_next && e.tl_start > t) want_next = &e;
      }
      ASSERT_EQ(detail::find_clip_at(idx, t), want_at) << "round " << round << " t " << t.to_string();
      ASSERT_EQ(detail::find_next_clip_after(idx, t), want_next) << "round " << round << " t " << t.to_string();
    }
  }
}

}  // namespace
}  // namespace quillomark::subtitle_injector
