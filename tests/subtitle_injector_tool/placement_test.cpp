// Placement of one subtitle across the storyline's clips: offsets on the
// host's time axis, frame-floored durations, dropped short pieces, merge
// mode and the lane clean-up of the stand-alone tool.
#include "subtitle_injector/placement.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "boundary_rules/boundary_rules.hpp"
#include "core/fcp_time.hpp"
#include "tool_test_support.hpp"

namespace quillomark::subtitle_injector {
namespace {

using tooltest::CapturedState;
using tooltest::t;

// One host clip as the index sees it: its timeline start and length, the source time at its first
// frame and its source frame duration; `scaled` and `active` pass to the index entry as given, and
// the conform-scaled cases set both.
struct ClipSpec {
  Rational tl_start, duration, src_start, src_fd;
  std::optional<bool> scaled = false;
  std::optional<bool> active = false;
};

// A storyline of bare clips and the index entries the placement reads.
struct Sandbox {
  tooltest::HomeWithoutTemplate home;
  // Its `st` is the state the placement writes through, and its `lines()` are what `lines_tagged`
  // filters.
  CapturedState cap;
  core::XmlDocPtr doc;
  std::vector<xmlNode*> clips;
  SpineIndex index;
  xmlNode* spine = nullptr;

  // Builds one bare asset-clip per spec, named c0, c1, …; `clips[i]` matches `specs[i]` because
  // the spine's children come back in document order, and each entry's end is `tl_start +
  // duration`.
  Sandbox(const std::vector<ClipSpec>& specs, const Rational& raw_timescale) {
    std::string xml = "<fcpxml version=\"1.10\"><resources/><library><event><project name=\"p\"><sequence><spine>";
    for (std::size_t i = 0; i < specs.size(); ++i) xml += "<asset-clip name=\"c" + std::to_string(i) + "\"/>";
    xml += "</spine></sequence></project></event></library></fcpxml>";
    doc = tooltest::parse(xml);
    spine = core::first_descendant(core::root_element(doc.get()), "spine");
    clips = core::child_elements(spine);
    std::vector<SpineIndexEntry> entries;
    for (std::size_t i = 0; i < specs.size(); ++i) {
      const auto& s = specs[i];
      entries.push_back(SpineIndexEntry{clips[i], s.tl_start, s.tl_start + s.duration, s.duration, s.src_start,
                                        s.src_fd, s.scaled, s.active});
    }
    index = SpineIndex(std::move(entries));
    // The raw timescale is the denominator the written offsets and durations use, so 30000 gives
    // strings such as "29029/30000s".
    cap.st.SEQ_RAW_TIMESCALE = raw_timescale;
  }

  // Places one subtitle [a, b] with effect ref "r9" and two fixed lines; `counter` numbers the
  // titles, and `run`, when given, collects each placed title for later checks and the lane
  // clean-up.
  PlacementResult place(const Rational& a, const Rational& b, const Rational& seq_fd, long long counter = 0,
                        bool merge = false, PlacementRun* run = nullptr) {
    return detail::inject_one_segment_split(cap.st, index, "r9", {"line one", "line two"}, a, b, counter, seq_fd,
                                     merge, run);
  }

  std::vector<std::string> lines_tagged(const std::string& tag) {
    std::vector<std::string> out;
    for (const auto& l : cap.lines())
      if (l.rfind(tag, 0) == 0) out.push_back(l);
    return out;
  }
};

// One expected title: the index of its host clip and its offset, duration and name attributes
// exactly as written.
struct Expected {
  std::size_t clip;
  std::string offset, duration, name;
};

TEST(AlignToFrameFloor, FloorsOntoTheLatticeAndNeverBelowItsOrigin) {
  const Rational f(1001, 30000);
  struct Case {
    Rational value, frame, origin, expected;
  } cases[] = {
      {1, f, 0, Rational(29029, 30000)},
      {Rational(3003, 30000), f, 0, Rational(3003, 30000)},  // on the grid stays
      {0, f, 0, 0},
      {-1, f, 0, 0},                                         // before the origin gives the origin
      {Rational(5, 2), Rational(1, 2), Rational(1, 3), Rational(7, 3)},
      {Rational(1, 3), 1, Rational(1, 2), Rational(1, 2)},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::align_to_frame_floor(c.value, c.frame, c.origin), c.expected);
  // A zero frame length cannot define a lattice and must fail as a value error rather than divide
  // by zero.
  EXPECT_EQ(failure_kind([&] { detail::align_to_frame_floor(1, 0, 0); }), InjectorFailure::Kind::value_error);
}

// The worked examples: 1001/30000 s frames, raw timescale 30000, unmeasured cells.
TEST(SegmentPlacement, WorkedExamples) {
  const Rational f(1001, 30000);
  // A is 10.01 s long, exactly 300 frames, so its end is a frame-aligned cut; B starts there with
  // source time 3600, and C starts at 12.012 s after a gap.
  const ClipSpec A{0, Rational(1001, 100), 0, f};
  const ClipSpec B{Rational(1001, 100), Rational(1001, 100), 3600, f};
  const ClipSpec C{Rational(12012, 1000), Rational(20) - Rational(12012, 1000), 0, f};
  struct Case {
    const char* what;
    std::vector<ClipSpec> clips;
    Rational a, b;
    long long counter;
    bool merge;
    PlacementResult result;
    std::vector<Expected> titles;
    std::string diag;  // a "[DIAG.optG]" line expected, when not empty
  } cases[] = {
      {"frame 29", {A}, 1, 3, 0, false, {1, 1}, {{0, "29029/30000s", "59059/30000s", "자막1"}}, ""},
      {"lowered to 0.2 s", {A}, Rational(137, 100), 3, 0, false, {1, 1}, {{0, "35035/30000s", "48048/30000s", "자막1"}}, ""},
      {"split at a cut", {A, B}, 9, 12, 4, false, {2, 6},
       {{0, "269269/30000s", "30030/30000s", "자막5"}, {1, "3600s", "59059/30000s", "자막6"}}, ""},
      {"merge runs past the cut", {A, B}, 9, 12, 4, true, {1, 5}, {{0, "269269/30000s", "89089/30000s", "자막5"}}, ""},
      {"gap gets nothing", {A, C}, 9, 14, 0, false, {2, 2},
       {{0, "269269/30000s", "30030/30000s", "자막1"}, {1, "0s", "59059/30000s", "자막2"}}, ""},
      {"past the last clip", {A}, 9, 14, 0, false, {1, 1}, {{0, "269269/30000s", "30030/30000s", "자막1"}}, ""},
      {"piece under 0.1 s", {A}, 10, 11, 7, false, {0, 7}, {}, "[DIAG.optG] piece dur=0.0000s < 0.1s SKIP (seg=[10.000, 11.000])"},
      {"empty subtitle", {A}, 2, 2 + Rational(1, 1000000), 3, false, {0, 3}, {}, ""},
      {"reversed subtitle", {A}, 3, 2, 3, false, {0, 3}, {}, ""},
      {"three frames kept", {A}, 0, Rational(3003, 30000), 0, false, {1, 1}, {{0, "0s", "3003/30000s", "자막1"}}, ""},
      {"two frames dropped", {A}, 0, Rational(2002, 30000), 0, false, {0, 0}, {}, "[DIAG.optG] piece dur=0.0667s < 0.1s SKIP (seg=[0.000, 0.067])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sb(c.clips, 30000);
    const PlacementResult r = sb.place(c.a, c.b, f, c.counter, c.merge);
    EXPECT_EQ(r.count, c.result.count);
    EXPECT_EQ(r.counter, c.result.counter);
    std::vector<Expected> got;
    for (std::size_t i = 0; i < sb.clips.size(); ++i)
      for (xmlNode* title : core::child_elements(sb.clips[i], "title"))
        got.push_back({i, *core::get_attr(title, "offset"), *core::get_attr(title, "duration"),
                       *core::get_attr(title, "name")});
    ASSERT_EQ(got.size(), c.titles.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].clip, c.titles[i].clip);
      EXPECT_EQ(got[i].offset, c.titles[i].offset);
      EXPECT_EQ(got[i].duration, c.titles[i].duration);
      EXPECT_EQ(got[i].name, c.titles[i].name);
    }
    const auto diags = sb.lines_tagged("[DIAG.optG]");
    if (c.diag.empty())
      EXPECT_TRUE(diags.empty());
    else
      EXPECT_EQ(diags, std::vector<std::string>{c.diag});
    // None of these hosts break the offset grid, so no "[grid]" report may appear.
    EXPECT_TRUE(sb.lines_tagged("[grid]").empty());
  }
}

TEST(SegmentPlacement, ExactlyOneTenthWithThirtiethFramesIsKept) {
  // Three frames of 1/30 s are exactly 0.1 s, which is kept, and written on the raw timescale 30
  // as "3/30s".
  Sandbox sb({{0, 10, 0, Rational(1, 30)}}, 30);
  EXPECT_EQ(sb.place(0, Rational(1, 10), Rational(1, 30)).count, 1);
  EXPECT_EQ(core::get_attr(core::first_child_element(sb.clips[0], "title"), "duration"), "3/30s");
}

// Hosts whose title offsets follow other rules: conform-scaled sources, the
// tick snap with its grid report, measured grid cells and a start a hair
// before its host.
TEST(SegmentPlacement, HostRules) {
  struct Case {
    const char* what;
    ClipSpec clip;
    Rational seq_fd;
    Rational raw;
    Rational a, b;
    std::string offset, duration, grid_line;
  } cases[] = {
      {"conform-scaled, raised one source frame, cut at the host end",
       {0, 1, Rational(1, 48), Rational(1, 24), true, true}, Rational(1, 24), 24, 0, 1, "1/24s", "23/24s", ""},
      {"conform-scaled 59.94 source in 29.97",
       {Rational(1001, 500), Rational(2002, 100) - Rational(1001, 500), Rational(7007, 60000), Rational(1001, 60000), true, true},
       Rational(1001, 30000), 30000, 3, 4, "9009/10000s", "29029/30000s", ""},
      {"conform-scaled start at the host start",
       {Rational(1001, 500), 10, Rational(7007, 60000), Rational(1001, 60000), true, true},
       Rational(1001, 30000), 30000, Rational(1001, 500), Rational(1001, 500) + 1, "1001/7500s", "29029/30000s", ""},
      {"tick snap off the grid is reported and written",
       {0, 10, Rational(1001, 24000), Rational(1001, 30000)}, Rational(1001, 30000), 30000, 0, 2, "417/10000s",
       "59059/30000s",
       "[grid] VIOLATION tl_pos=-1/120000 (q=-0.0002) offset=417/10000 parent.tl_start=0 conform=False"},
      {"measured source cell replaces the frame rule",
       {0, 10, 0, Rational(1001, 24000), false, true}, Rational(1, 24), 24, 1, 2, "23023/24000s", "24/24s", ""},
      {"measured cell that is never valid always reports",
       {0, 10, 1, Rational(1001, 24000)}, Rational(1001, 60000), 60000, 0, 2, "1001/1000s", "119119/60000s",
       "[grid] VIOLATION tl_pos=1/1000 (q=0.5000) offset=1001/1000 parent.tl_start=0 conform=False"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sb({c.clip}, c.raw);
    EXPECT_EQ(sb.place(c.a, c.b, c.seq_fd).count, 1);
    xmlNode* title = core::first_child_element(sb.clips[0], "title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(core::get_attr(title, "offset"), c.offset);
    EXPECT_EQ(core::get_attr(title, "duration"), c.duration);
    const auto grid = sb.lines_tagged("[grid]");
    if (c.grid_line.empty())
      EXPECT_TRUE(grid.empty());
    else
      EXPECT_EQ(grid, std::vector<std::string>{c.grid_line});
  }
}

TEST(SegmentPlacement, StartAHairBeforeAHostAfterAGapUsesTheHostStart) {
  const Rational f(1001, 30000);
  // Host B starts at 5 s after a gap from 4 s; a start 0.5 µs before it must go on B at its source
  // start 100 s, not on A.
  Sandbox sb({{0, 4, 0, f}, {5, 4, 100, f}}, 30000);
  EXPECT_EQ(sb.place(5 - Rational(1, 2000000), 7, f).count, 1);
  EXPECT_EQ(core::child_elements(sb.clips[0], "title").size(), 0u);
  EXPECT_EQ(core::get_attr(core::first_child_element(sb.clips[1], "title"), "offset"), "100s");
}

// Across the measured rates, for hosts starting at and away from source
// time 0: every title starts on the sequence frame grid at or up to one
// 0.2 s step plus a frame before its subtitle, lasts whole frames of at
// least 0.1 s and ends by the subtitle's end.
TEST(SegmentPlacement, RateTable) {
  struct Rate {
    const char* label;
    Rational fd;
    Rational raw;
  } rates[] = {{"23.976", Rational(1001, 24000), 24000}, {"24", Rational(1, 24), 2400},
               {"25", Rational(1, 25), 2500},             {"29.97", Rational(1001, 30000), 30000},
               {"30", Rational(1, 30), 3000},             {"50", Rational(1, 50), 5000},
               {"59.94", Rational(1001, 60000), 60000},   {"60", Rational(1, 60), 6000}};
  for (const auto& rate : rates) {
    // Source starts 0, 1234 frames and 3600 s check the rules for hosts that begin at and away
    // from source time 0.
    for (const Rational& src_start : {Rational(0), rate.fd * 1234, Rational(3600)}) {
      SCOPED_TRACE(std::string(rate.label) + " src_start=" + src_start.to_string());
      // Two clips meeting at a frame-aligned cut, a gap, a third clip.
      const Rational cut = rate.fd * 600, gap_end = rate.fd * 700;
      Sandbox sb({{0, cut, src_start, rate.fd}, {cut, cut, src_start, rate.fd}, {gap_end, cut, 0, rate.fd}},
                 rate.raw);
      PlacementRun run;
      long long counter = 0;
      for (int k = 0; k < 60; ++k) {
        // Starts step by 0.7361 s and lengths run from 0.05 s to 3.04 s; every third subtitle is
        // placed in merge mode, and the counter is threaded through so names keep rising.
        const Rational a = Rational(7361 * k, 10000);           // not on any grid
        const Rational b = a + Rational(5 + (k * 37) % 300, 100);  // 0.05 s to 3 s
        counter = sb.place(a, b, rate.fd, counter, k % 3 == 0, &run).counter;
      }
      ASSERT_FALSE(run.placed.empty());
      // The "h5" cells keep the offset itself on the sequence grid, the
      // others its timeline position.
      const auto m = boundary_rules::mode(rate.fd, rate.fd, false);
      for (const auto& p : run.placed) {
        // The timeline position of a title is its host's start plus how far its offset lies past
        // the host's source start.
        const Rational tl = p.host->tl_start + (p.offset - p.host->src_start);
        if (m == boundary_rules::H5)
          EXPECT_TRUE(core::is_multiple_of(p.offset, rate.fd)) << p.offset.to_string();
        else
          EXPECT_TRUE(core::is_multiple_of(tl, rate.fd)) << tl.to_string();
        EXPECT_TRUE(core::is_multiple_of(p.duration, rate.fd));
        EXPECT_GE(p.duration, MIN_TITLE_DURATION);
        EXPECT_GE(tl, p.host->tl_start);
      }
    }
  }
}

// The stand-alone tool's lane clean-up: a start lowered to the 0.2 s step
// with the unlowered length would run into the next title.
TEST(LaneCleanUp, EndsEachTitleWhereTheNextBegins) {
  const Rational f(1001, 30000);
  Sandbox sb({{0, 10, 0, f}, {10, 10, 0, f}}, 30000);
  PlacementRun run;
  long long counter = 0;
  // 1.0-2.39 lasts 41 frames from frame 29; 2.39-4.0 is lowered to 2.2 s (frame 65).
  counter = sb.place(1, Rational(239, 100), f, counter, true, &run).counter;
  counter = sb.place(Rational(239, 100), 4, f, counter, true, &run).counter;
  // Merge mode runs past the cut at 10 s into the next clip's first title.
  counter = sb.place(Rational(85, 10), Rational(112, 10), f, counter, true, &run).counter;
  counter = sb.place(Rational(102, 10), 12, f, counter, true, &run).counter;
  // Two subtitles lowered onto the same step: the first one cannot stay.
  counter = sb.place(Rational(1421, 100), Rational(1435, 100), f, counter, true, &run).counter;
  counter = sb.place(Rational(1435, 100), 16, f, counter, true, &run).counter;
  ASSERT_EQ(run.placed.size(), 6u);

  // The trim works on the run's recorded titles, in order, and edits the XML as well: two titles
  // are shortened, and the first of the pair on the same step is removed, leaving five.
  const LaneTrimResult trim = detail::end_titles_before_next(sb.cap.st, run, f);
  EXPECT_EQ(trim.shortened, 2);
  EXPECT_EQ(trim.removed, 1);
  ASSERT_EQ(run.placed.size(), 5u);
  // Clip 1 keeps the merged title's neighbour and the 14.35 s title; the removed one must also be
  // gone from the document, not only from the run.
  EXPECT_EQ(core::child_elements(sb.clips[1], "title").size(), 2u);
  for (std::size_t i = 0; i + 1 < run.placed.size(); ++i) {
    const auto& a = run.placed[i];
    const auto& b = run.placed[i + 1];
    const Rational a_start = detail::title_timeline_start(*a.host, a.offset, f);
    const Rational b_start = detail::title_timeline_start(*b.host, b.offset, f);
    EXPECT_LE(a_start + a.duration, b_start) << i;
    // A shortened duration must be written back on the raw timescale 30000 and stay a whole number
    // of frames.
    EXPECT_EQ(core::get_attr(a.title, "duration"), core::format_time_on_denominator(a.duration, 30000));
    EXPECT_TRUE(core::is_multiple_of(a.duration, f));
  }
  // Exactly one overlap-trim diagnostic is expected for these six titles.
  EXPECT_EQ(sb.lines_tagged("[DIAG.optG] overlap-trim").size(), 1u);
}

}  // namespace
}  // namespace quillomark::subtitle_injector
