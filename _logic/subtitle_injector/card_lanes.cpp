/*
 * Indexes the user's title cards on the spine so that each subtitle can be checked against them by
 * search. The spine constructor turns each gap title that has a lane and that the predicate
 * accepts into a CardSpan. The span constructor then keeps every card in a SpanReach, each lane's
 * starts in sorted order, and a segment tree of the highest lane over the stretches between card
 * bounds. lift_over_cards builds one index per run and raises each title that meets a card to the
 * lane above it.
 */
#include "subtitle_injector/card_lanes.hpp"

#include <algorithm>
#include <queue>
#include <utility>

#include "core/fcp_time.hpp"
#include "core/numbers.hpp"
#include "subtitle_injector/injector_time.hpp"
#include "subtitle_injector/title_cards.hpp"

namespace quillomark::subtitle_injector {

namespace {

// A decimal number of seconds: digits with one point among them, then s.
bool _is_decimal_seconds(std::string_view text) {
  if (text.size() < 2 || text.back() != 's') return false;
  const std::string_view body = text.substr(0, text.size() - 1);
  const std::size_t point = body.find('.');
  // A lone "." body is refused, so ".5s" passes but ".s" does not; the check below also refuses a
  // second point.
  if (point == std::string_view::npos || body.size() == 1) return false;
  return std::all_of(body.begin(), body.end(), [&](char c) { return (c >= '0' && c <= '9') || c == '.'; }) &&
         body.find('.', point + 1) == std::string_view::npos;
}

// Where `title`, connected to `gap`, shows on the timeline: the gap's
// offset plus the title's offset in the gap's time, for its duration.
std::optional<TimeSpan> _shown(const xmlNode* gap, const xmlNode* title) {
  try {
    const Rational origin = detail::card_time(core::get_attr(gap, "offset"));
    const Rational gap_start = detail::card_time(core::get_attr(gap, "start"));
    // Worked: a gap at offset 10s whose own time starts at 3600s shows a title at offset 3602s
    // from 12s on the timeline.
    const Rational start = origin + (detail::card_time(core::get_attr(title, "offset")) - gap_start);
    const Rational duration = detail::card_time(core::get_attr(title, "duration"));
    if (duration.sign() <= 0) return std::nullopt;
    return TimeSpan{start, start + duration};
  } catch (const core::TimeTextError&) {
  } catch (const core::DivisionByZero&) {
  }
  return std::nullopt;
}

}  // namespace

Rational detail::card_time(std::optional<std::string_view> text) {
  try {
    return detail::parse_fcp_time(text);
  } catch (const core::TimeTextError&) {
    // Only the decimal-seconds form gets a second reading; absent text and every other unreadable
    // form rethrow the original error.
    if (!text || !_is_decimal_seconds(*text)) throw;
  }
  return core::parse_time(text, core::TimeGrammar::timeline);
}

CardLanes::CardLanes(const xmlNode* spine, const std::function<bool(const xmlNode* title)>& is_card)
    : CardLanes([&] {
        std::vector<CardSpan> cards;
        for (const xmlNode* gap : core::child_elements(spine, "gap")) {
          for (const xmlNode* title : core::child_elements(gap, "title")) {
            const std::optional<std::string> lane_text = core::get_attr(title, "lane");
            if (!lane_text) continue;
            const std::optional<Rational> lane = core::parse_int_text(*lane_text);
            // is_card is asked only for titles whose lane reads as a whole number, so every span
            // built here has a lane.
            if (!lane || !is_card(title)) continue;
            const std::optional<TimeSpan> span = _shown(gap, title);
            if (span) cards.push_back({*span, lane});
          }
        }
        return cards;
      }()) {}

CardLanes::CardLanes(std::vector<CardSpan> cards) {
  std::stable_sort(cards.begin(), cards.end(), [](const CardSpan& a, const CardSpan& b) { return a.start < b.start; });
  // These are pointers into the sorted `cards`, which is not changed again, so they stay valid
  // through this constructor.
  std::vector<const CardSpan*> laned;
  for (const CardSpan& c : cards) {
    shown_.add(c);
    // A card without a lane still limits reach_from through shown_, but it takes part in no lane
    // query.
    if (!c.lane) continue;
    starts_by_lane_[*c.lane].push_back(c.start);
    if (c.end > c.start) laned.push_back(&c);
  }
  if (laned.empty()) return;

  for (const CardSpan* c : laned) {
    lanes_.push_back(*c->lane);
    bounds_.push_back(c->start);
    bounds_.push_back(c->end);
  }
  std::sort(bounds_.begin(), bounds_.end());
  bounds_.erase(std::unique(bounds_.begin(), bounds_.end()), bounds_.end());
  const auto index_of = [&](const Rational& t) {
    return static_cast<std::size_t>(std::lower_bound(bounds_.begin(), bounds_.end(), t) - bounds_.begin());
  };
  // Each card as the stretches it covers, [first, last), by its first.
  struct Covered {
    std::size_t first;
    std::size_t last;
    int card;
  };
  std::vector<Covered> covered;
  covered.reserve(laned.size());
  for (std::size_t c = 0; c < laned.size(); ++c)
    covered.push_back({index_of(laned[c]->start), index_of(laned[c]->end), static_cast<int>(c)});
  std::sort(covered.begin(), covered.end(), [](const Covered& a, const Covered& b) { return a.first < b.first; });

  // The highest card over each stretch: the cards begun so far, the
  // highest on top, those ended by now taken off when they come up.
  size_ = bounds_.size() - 1;
  // Some laned card has end > start, so there are at least two bounds and size_ is at least 1.
  // Worked: A [0,10) on lane 1 and B [5,15) on lane 3 give bounds 0, 5, 10, 15 and leaves A, B, B.
  tree_.assign(2 * size_, NONE);
  const auto lower = [&](const Covered& a, const Covered& b) { return lanes_[a.card] < lanes_[b.card]; };
  // A card that ends under a higher one stays in the queue until it reaches the top, where the
  // check against j drops it; equal lanes come out in any order.
  std::priority_queue<Covered, std::vector<Covered>, decltype(lower)> begun(lower);
  std::size_t next = 0;
  for (std::size_t j = 0; j < size_; ++j) {
    for (; next < covered.size() && covered[next].first == j; ++next) begun.push(covered[next]);
    while (!begun.empty() && begun.top().last <= j) begun.pop();
    tree_[size_ + j] = begun.empty() ? NONE : begun.top().card;
  }
  for (std::size_t i = size_ - 1; i >= 1; --i) tree_[i] = higher(tree_[2 * i], tree_[2 * i + 1]);
}

int CardLanes::higher(int a, int b) const {
  if (a == NONE) return b;
  if (b == NONE) return a;
  return lanes_[b] > lanes_[a] ? b : a;
}

std::optional<Rational> CardLanes::highest_over(const Rational& start, const Rational& end) const {
  if (lanes_.empty() || end <= start) return std::nullopt;
  // The stretches [bounds_[j], bounds_[j + 1]) that begin before `end` and
  // end after `start`.
  const auto after_start = std::upper_bound(bounds_.begin(), bounds_.end(), start) - bounds_.begin();
  const auto before_end = std::lower_bound(bounds_.begin(), bounds_.end(), end) - bounds_.begin();
  // lo is the stretch holding `start` (0 when it precedes every bound). hi is the first stretch
  // starting at or after `end`, capped because lower_bound may return bounds_.size().
  std::size_t lo = after_start > 0 ? static_cast<std::size_t>(after_start - 1) : 0;
  std::size_t hi = std::min(static_cast<std::size_t>(before_end), size_);  // one past the last
  int best = NONE;
  // Bottom-up segment tree walk over leaves [lo, hi). With the cards above, start 12 and end 20
  // give lo 2, hi 3 and lane 3; start -5 and end 0 give an empty range and nullopt.
  for (lo += size_, hi += size_; lo < hi; lo /= 2, hi /= 2) {
    if (lo & 1) best = higher(best, tree_[lo++]);
    if (hi & 1) best = higher(best, tree_[--hi]);
  }
  if (best == NONE) return std::nullopt;
  return lanes_[best];
}

std::optional<Rational> CardLanes::reach_from(const Rational& end) const {
  if (shown_.goes_on_past(end)) return end;
  return shown_.next_start_from(end);
}

std::optional<Rational> CardLanes::next_on_lane_after(const std::optional<Rational>& lane,
                                                      const Rational& start) const {
  if (!lane) return std::nullopt;
  const auto on_lane = starts_by_lane_.find(*lane);
  if (on_lane == starts_by_lane_.end()) return std::nullopt;
  // Strictly after: a card starting exactly at `start` is skipped.
  const auto next = std::upper_bound(on_lane->second.begin(), on_lane->second.end(), start);
  if (next == on_lane->second.end()) return std::nullopt;
  return *next;
}

LiftedByLane detail::lift_over_cards(const InjectorState& st, const xmlNode* spine, const PlacementRun& run,
                                     const Rational& timeline_frame_duration) {
  LiftedByLane lifted;
  if (run.placed.empty()) return lifted;
  // Without the caller's rule, the card rule over this document, its
  // look-ups read once for every title judged.
  std::optional<TitleCards> rule;
  // The TitleCards rule is built only when there is no keeps_title, and the lambda dereferences it
  // only in that case.
  if (!st.keeps_title) rule.emplace(spine);
  const CardLanes cards(
      spine, [&](const xmlNode* title) { return st.keeps_title ? st.keeps_title(title) : rule->is_title_card(title); });
  if (cards.empty()) return lifted;
  const std::optional<Rational> run_lane = core::parse_int_text(st.SUBTITLE_LANE);
  for (const PlacedTitle& p : run.placed) {
    if (!p.title) continue;
    const Rational start = title_timeline_start(*p.host, p.offset, timeline_frame_duration);
    const std::optional<Rational> highest = cards.highest_over(start, start + p.duration);
    // A card on the run's own lane also lifts the title: with run lane 1, a lane-1 card sends it
    // to lane 2. A run lane that is no whole number lifts every title that meets a card.
    if (!highest || (run_lane && *highest < *run_lane)) continue;
    const Rational lane = *highest + 1;
    core::set_attr(p.title, "lane", lane.to_string());
    ++lifted[lane];
  }
  return lifted;
}

}  // namespace quillomark::subtitle_injector
