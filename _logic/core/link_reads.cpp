#include "core/link_reads.hpp"

#include <mutex>
#include <vector>

namespace quillomark::core {

namespace {

// A file read through another account's link: its group and permission
// bits, or none known (a child program's read).
struct LinkRead {
  bool known = false;
  gid_t group = 0;
  mode_t mode = 0;
};

// The run's reads, from any thread (audio_synth makes files from several).
struct LinkReads {
  std::mutex mutex;
  std::vector<LinkRead> reads;
};

LinkReads& _link_reads() {
  static LinkReads reads;
  return reads;
}

void _note(const LinkRead& read) {
  LinkReads& all = _link_reads();
  const std::lock_guard lock(all.mutex);
  for (const LinkRead& noted : all.reads)
    if (noted.known == read.known && noted.group == read.group && noted.mode == read.mode) return;
  all.reads.push_back(read);
}

}  // namespace

void note_read_through_link(const struct stat& read) { _note({true, read.st_gid, read.st_mode & 0777}); }

void note_unknown_read_through_link() { _note({}); }

bool read_through_link() {
  LinkReads& all = _link_reads();
  const std::lock_guard lock(all.mutex);
  return !all.reads.empty();
}

mode_t narrowed_by_link_reads(mode_t mode, gid_t group) {
  LinkReads& all = _link_reads();
  const std::lock_guard lock(all.mutex);
  for (const LinkRead& read : all.reads) {
    const mode_t others = read.known ? read.mode & S_IRWXO : 0;
    const mode_t in_group = !read.known ? 0 : read.group == group ? (read.mode & S_IRWXG) >> 3 : others;
    mode &= S_IRWXU | (in_group << 3) | others | ~mode_t{0777};
  }
  return mode;
}

}  // namespace quillomark::core
