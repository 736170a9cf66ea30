#pragma once
// Look-ups over ranges kept in list order, by binary search instead of a
// scan. The carry-over and the subtitle transformation ask "the first
// range, in list order, that ends after a point / holds a point" and "the
// ranges that share time with a stretch". A cut builds its ranges in
// ascending order, so these answers come from a running maximum of the
// ends and from the sorted starts; a list that is not in order (a hand-made
// one, an analysis with overlapping segments) still gets the answers of a
// scan in list order, by a scan.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace quillomark::fcpxml_injector::detail {

// The first position, in list order, whose value is greater than a point.
template <class T>
class FirstAbove {
 public:
  explicit FirstAbove(const std::vector<T>& values) {
    running_max_.reserve(values.size());
    for (const T& v : values) running_max_.push_back(running_max_.empty() ? v : std::max(running_max_.back(), v));
  }
  // The first i with values[i] > x, or size() when there is none. Only the
  // first value above x can raise the running maximum above x.
  std::size_t operator()(const T& x) const {
    return static_cast<std::size_t>(std::upper_bound(running_max_.begin(), running_max_.end(), x) -
                                    running_max_.begin());
  }
  std::size_t size() const { return running_max_.size(); }

 private:
  std::vector<T> running_max_;
};

// Half-open ranges [starts[i], ends[i]) in list order.
template <class T>
class RangeIndex {
 public:
  RangeIndex(std::vector<T> starts, std::vector<T> ends)
      : starts_(std::move(starts)),
        ends_(std::move(ends)),
        first_ending_after_(ends_),
        starts_sorted_(std::is_sorted(starts_.begin(), starts_.end())) {}

  std::size_t size() const { return starts_.size(); }

  // The first position whose range ends after x (end > x), or size().
  std::size_t first_ending_after(const T& x) const { return first_ending_after_(x); }

  // The first position whose range holds x (start <= x < end).
  std::optional<std::size_t> first_holding(const T& x) const {
    if (starts_sorted_) {
      // Among the ranges that start at or before x (a prefix), the first
      // that ends after x; ranges before it all end at or before x.
      const std::size_t started =
          static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), x) - starts_.begin());
      const std::size_t i = first_ending_after(x);
      if (i < started) return i;
      return std::nullopt;
    }
    for (std::size_t i = 0; i < size(); ++i)
      if (starts_[i] <= x && x < ends_[i]) return i;
    return std::nullopt;
  }

  // Calls visit(i) for every position, ascending, whose range shares time
  // with [from, to): max(from, start) < min(to, end).
  template <class Visit>
  void for_each_overlapping(const T& from, const T& to, Visit&& visit) const {
    auto overlaps = [&](std::size_t i) { return std::max(from, starts_[i]) < std::min(to, ends_[i]); };
    if (!starts_sorted_) {
      for (std::size_t i = 0; i < size(); ++i)
        if (overlaps(i)) visit(i);
      return;
    }
    // Before the first range ending after `from` nothing reaches into the
    // stretch; from the first range starting at or after `to` on nothing does.
    for (std::size_t i = first_ending_after(from); i < size() && starts_[i] < to; ++i)
      if (overlaps(i)) visit(i);
  }

 private:
  std::vector<T> starts_;
  std::vector<T> ends_;
  FirstAbove<T> first_ending_after_;
  bool starts_sorted_;
};

// The ranges [start(item), end(item)) of `items`, in their order.
template <class T, class Items, class Start, class End>
RangeIndex<T> ranges_of(const Items& items, Start start, End end) {
  std::vector<T> starts, ends;
  starts.reserve(items.size());
  ends.reserve(items.size());
  for (const auto& item : items) {
    starts.push_back(start(item));
    ends.push_back(end(item));
  }
  return RangeIndex<T>(std::move(starts), std::move(ends));
}

}  // namespace quillomark::fcpxml_injector::detail
