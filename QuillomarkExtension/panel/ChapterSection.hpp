#pragma once
// What the launcher's chapter section shows: whether the helper is
// generating chapter titles and how many it has made, as the helper last
// published them.
#include <cstdint>
#include <optional>

namespace quillomark::extension {

class ChapterProgress {
 public:
  bool generating() const { return generating_; }
  std::int64_t count() const { return count_; }
  // Takes the published values (an absent one stays as it is); true when
  // either changed.
  bool update(std::optional<bool> generating, std::optional<std::int64_t> count);
  void reset() { update(false, 0); }

 private:
  bool generating_ = false;
  std::int64_t count_ = 0;
};

}  // namespace quillomark::extension
