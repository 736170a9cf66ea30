// Where the title cards show and on which lanes: the highest card over a
// stretch of the timeline, which a subtitle over it must stand above.
#include "subtitle_injector/card_lanes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "injector_test_support.hpp"

namespace quillomark::subtitle_injector {
namespace {

using test_support::parse_doc;
using test_support::root_of;

std::string cards_doc(const std::string& spine) {
  return "<fcpxml version='1.11'><resources/><library><event><project><sequence><spine>" + spine +
         "</spine></sequence></project></event></library></fcpxml>";
}

xmlNode* spine_of(const core::XmlDocPtr& doc) { return core::first_descendant(root_of(doc), "spine"); }

// The test's own card rule: every title but those named "sub".
bool not_a_sub(const xmlNode* title) { return core::get_attr(title, "name") != std::optional<std::string>("sub"); }

TEST(CardLanes, TheHighestCardShownOverAStretch) {
  // Cards over [0, 3) on lane 1 and [1, 2) on lane 3 (a gap counted from
  // 3600 s, as the editor writes it), over [11, 13) on lane 2 (a gap counted
  // from 0), over [21.5, 24) on lane 4 (its times in decimal seconds, which
  // the editor's format holds). Passed over: a title the rule takes for no
  // card, one on a clip, a lane that is no number, a card of no length, a
  // time that is none, one over a zero, a time before zero.
  const auto doc =
      parse_doc(cards_doc("<gap offset='0s' start='3600s' duration='5s'>"
                          "<title lane='1' offset='3600s' name='a' duration='3s'/>"
                          "<title lane='3' offset='3601s' name='b' duration='1s'/>"
                          "<title lane='x' offset='3600s' name='c' duration='5s'/>"
                          "<title lane='9' offset='3600s' name='d' duration='0s'/>"
                          "<title lane='8' offset='soon' name='e' duration='5s'/>"
                          "</gap>"
                          "<asset-clip offset='5s' start='0s' duration='5s'><title lane='7' offset='0s' name='f' "
                          "duration='5s'/></asset-clip>"
                          "<gap offset='10s' start='0s' duration='5s'>"
                          "<title lane='2' offset='1s' name='g' duration='2s'/>"
                          "<title lane='5' offset='0s' name='sub' duration='5s'/>"
                          "</gap>"
                          "<gap offset='20s' start='0s' duration='5s'>"
                          "<title lane='4' offset='1.5s' name='h' duration='2.50s'/>"
                          "<title lane='6' offset='1/0s' name='i' duration='5s'/>"
                          "<title lane='6' offset='-1.5s' name='j' duration='5s'/>"
                          "</gap>"));
  const CardLanes cards(spine_of(doc), &not_a_sub);
  struct Case {
    Rational start, end;
    std::optional<Rational> highest;
  };
  const Case cases[] = {
      {0, 1, 1},
      {Rational(1, 2), Rational(3, 2), 3},
      {Rational(1999, 1000), 2, 3},
      {2, 3, 1},
      {Rational(29, 10), 4, 1},
      {3, 10, std::nullopt},  // ends where the card ends, ends where the next begins
      {Rational(21, 2), Rational(23, 2), 2},
      {0, 20, 3},
      {13, 14, std::nullopt},
      {21, Rational(43, 2), std::nullopt},
      {22, 23, 4},
      {Rational(47, 2), 30, 4},
      {2, 2, std::nullopt},  // no length
      {2, 1, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cards.highest_over(c.start, c.end), c.highest) << c.start.to_string() << " " << c.end.to_string();
  EXPECT_TRUE(CardLanes(spine_of(doc), [](const xmlNode*) { return false; }).empty());
}

// Many cards over one another on several lanes, read from a spine and
// given as spans (some of no lane, some of no length, as the clamp has
// them), against a look at every card.
TEST(CardLanes, AgreesWithALookAtEveryCard) {
  std::uint32_t seed = 12345;
  const auto next = [&](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  std::vector<CardSpan> cards;
  std::string spine;
  for (int i = 0; i < 300; ++i) {
    const long start = static_cast<long>(next(1000));
    const long end = start + 1 + static_cast<long>(next(40));
    const long lane = static_cast<long>(next(6)) - 1;
    cards.push_back({start, end, Rational(lane)});
    spine += "<gap offset='" + std::to_string(start) + "s' start='0s' duration='50s'><title lane='" +
             std::to_string(lane) + "' offset='0s' duration='" + std::to_string(end - start) + "s'/></gap>";
  }
  const auto doc = parse_doc(cards_doc(spine));
  const CardLanes read(spine_of(doc), [](const xmlNode*) { return true; });
  std::vector<CardSpan> given = cards;
  for (int i = 0; i < 40; ++i) {
    const long start = static_cast<long>(next(1000));
    given.push_back({start, start + static_cast<long>(next(20)), std::nullopt});
    given.push_back({start, start, Rational(static_cast<long>(next(6)))});
  }
  const CardLanes spans(given);

  const auto highest = [](const std::vector<CardSpan>& all, const Rational& start, const Rational& end) {
    std::optional<Rational> want;
    for (const CardSpan& c : all)
      if (c.lane && c.start < end && c.end > start && c.start < c.end && start < end && (!want || *c.lane > *want))
        want = c.lane;
    return want;
  };
  for (int q = 0; q < 2000; ++q) {
    const Rational start(static_cast<long>(next(2100)) - 50, 2);
    const Rational end = start + Rational(static_cast<long>(next(60)), 2);
    const std::string at = start.to_string() + " " + end.to_string();
    ASSERT_EQ(read.highest_over(start, end), highest(cards, start, end)) << at;
    ASSERT_EQ(spans.highest_over(start, end), highest(given, start, end)) << at;

    // Lengthened from `end`: not at all over a card, else up to the next.
    std::optional<Rational> reach;
    bool over = false;
    for (const CardSpan& c : given) {
      over = over || (c.start < end && c.end > end);
      if (c.start >= end && (!reach || c.start < *reach)) reach = c.start;
    }
    ASSERT_EQ(spans.reach_from(end), over ? std::optional<Rational>(end) : reach) << at;

    const std::optional<Rational> lane = q % 7 == 0 ? std::nullopt : std::optional<Rational>(q % 7 - 2);
    std::optional<Rational> next_card;
    for (const CardSpan& c : given)
      if (lane && c.lane == lane && c.start > start && (!next_card || c.start < *next_card)) next_card = c.start;
    ASSERT_EQ(spans.next_on_lane_after(lane, start), next_card) << at << " lane " << q % 7 - 2;
  }
  EXPECT_TRUE(CardLanes(std::vector<CardSpan>{}).empty());
  EXPECT_EQ(CardLanes(std::vector<CardSpan>{}).reach_from(0), std::nullopt);
}

}  // namespace
}  // namespace quillomark::subtitle_injector
