#pragma once
// Where the title cards show, and the lane of a subtitle shown over one. A
// card (a title on a gap that shows no picture: an opening over black, a
// chapter card over a voice-over) is the user's and keeps its length, and
// where someone speaks under it the subtitle shows over it: two items
// overlapping on one lane leave the editor's picture undefined there, so
// such a subtitle stands on a lane above every card it meets; the others
// keep the run's lane. The same index of the cards tells the clamp of the
// titles' durations how far a title may run before a card stops it, and
// which card follows on a lane.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "core/rational.hpp"
#include "core/xml.hpp"
#include "subtitle_injector/placement.hpp"
#include "subtitle_injector/state.hpp"
#include "subtitle_injector/time_spans.hpp"

namespace quillomark::subtitle_injector {

// Where one card shows on the timeline, [start, end), and on which lane;
// nullopt when its lane is no whole number.
struct CardSpan : TimeSpan {
  std::optional<Rational> lane;
};

// A time of the user's title card as the editor may write it: what the
// injection reads (detail::parse_fcp_time: absent, "" and "0s" as 0,
// "N/Ds", "Ns"), and also a decimal number of seconds ("3603.6s"), which
// the timeline injector reads too. Anything else throws as parse_fcp_time
// does.
namespace detail {
Rational card_time(std::optional<std::string_view> text);
}  // namespace detail

// Where the cards show on the timeline and on which lanes, read once per
// injection and once per clamp of the titles' durations: each question
// below is a search, never a look at every card.
class CardLanes {
 public:
  CardLanes() = default;
  // Over `cards`, in any order.
  explicit CardLanes(std::vector<CardSpan> cards);
  // The titles with a lane directly on the spine's gaps that `is_card`
  // takes for cards, their times read by detail::card_time. A card whose
  // lane is no whole number, or whose times cannot be read or give it no
  // length, shows nowhere the injection can tell and is passed over.
  CardLanes(const xmlNode* spine, const std::function<bool(const xmlNode* title)>& is_card);

  bool empty() const { return shown_.empty(); }
  // The highest lane among the cards shown over part of [start, end),
  // nullopt when none is.
  std::optional<Rational> highest_over(const Rational& start, const Rational& end) const;
  // How far a title that ends at `end` may be lengthened without running
  // onto a card: to the first card that begins at or after `end`; not at
  // all (`end` itself) when `end` lies over a card; nullopt when no card
  // stops it.
  std::optional<Rational> reach_from(const Rational& end) const;
  // The start of the first card on `lane` that begins after `start`.
  std::optional<Rational> next_on_lane_after(const std::optional<Rational>& lane, const Rational& start) const;

 private:
  static constexpr int NONE = -1;
  // The index into lanes_ of the higher of two cards (NONE for none).
  int higher(int a, int b) const;

  // Where every card shows.
  SpanReach shown_;
  // The starts of the cards on each lane, ascending.
  std::map<Rational, std::vector<Rational>> starts_by_lane_;

  std::vector<Rational> lanes_;  // one per card with a lane and a length
  // Those cards' starts and ends, ascending, once each: the stretches
  // between two neighbours are the pieces the cards are made of.
  std::vector<Rational> bounds_;
  // A segment tree over those stretches: for each, the card of the highest
  // lane shown there (leaves from size_ on).
  std::size_t size_ = 0;
  std::vector<int> tree_;
};

// How many titles of a run went above a card, by the lane each went to.
using LiftedByLane = std::map<Rational, long long>;

// Each title of `run` shown over a card goes on the lane above the highest
// card it meets when that is above the run's lane (st.SUBTITLE_LANE), its
// span on the timeline being its start (title_timeline_start) and its
// duration as it stands. Cards are told by st.keeps_title, by
// the card rule (TitleCards) without one. Returns the titles moved up.
namespace detail {
LiftedByLane lift_over_cards(const InjectorState& st, const xmlNode* spine, const PlacementRun& run,
                             const Rational& timeline_frame_duration);
}  // namespace detail

}  // namespace quillomark::subtitle_injector
