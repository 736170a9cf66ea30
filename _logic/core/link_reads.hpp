#pragma once
// What a run read through another account's link. A teammate's link to a
// file of the user's that only the user may reach makes the run read that
// file, and whatever the run then writes from it (the document rewritten
// in place, a new timeline, a mix) must not become readable by the link's
// owner or anyone else the file kept out. What kept them out may be the
// file's own bits, or any folder on its path, by its bits or by an ACL: a
// file everyone may read inside the user's 0700 home, or inside a folder
// whose ACL shuts one account out, is not that account's to read. So every
// file the run read through such a link is noted here, as the descriptor
// read showed it and the folders above it, not as the link shows later,
// and every file the run then makes (core/temporaries.hpp) gets no more
// access than the other accounts had to those files. The note is the
// run's: the reads and the writes of a run happen in core (InputFile,
// AtomicOutput), far apart in every tool, and no caller of ours holds
// both; a process that runs one action after another (the panel's host)
// starts each with start_run_reads().
#include <sys/stat.h>
#include <sys/types.h>

#include <memory>

namespace quillomark::core {

// The file open at `fd` (its status `read`, from fstat), read through
// another account's link: its permission bits and access ACL, and those of
// every folder on the path it is open by (from /proc, looked up again a
// folder at a time and holding that very file); where that path is not
// known (a file of several names, a hard link among them, has none of its
// own) or an ACL on it cannot be read, as if no folder let anyone else in.
void note_read_through_link(int fd, const struct stat& read);

// A file a child program reads by a name that leads through another
// account's link: which file the child opens is that account's choice, so
// what the run writes from it is the user's alone.
void note_unknown_read_through_link();

// Whether the run read anything through another account's link.
bool read_through_link();

// The permission bits `mode` of a file of the user's in the group `group`,
// narrowed so that no account is given more than it had to each file the
// run read through another account's link: others no more than every
// account outside `group` surely had to that file, and none where a folder
// on its path may have kept one of them out (no search); the group no more
// than every account of `group` surely had, and none where a folder may
// have kept one of those out. What an account had is what the file's and
// each folder's bits give it (the group bits where the group is theirs,
// others' otherwise) or, where one carries an ACL beyond its bits, what
// the kernel lets it do by that ACL, the least of what its entries give
// where which one it matches is not known. The user's own bits stay.
// `mode` as it is when the run read nothing so.
mode_t narrowed_by_link_reads(mode_t mode, gid_t group);

// Starts a run: what earlier runs of this process read through another
// account's link no longer narrows what this one writes.
void start_run_reads();

// What a run read through another account's link, kept by work that
// outlives the run: a document the panel's host opens in one action and
// saves or exports in a later one writes what that action read.
class KeptReads {
 public:
  // What the run under way has read so far.
  static KeptReads of_this_run();
  // Notes it again in the run under way, before a write from that work.
  void note_again() const;

 private:
  std::shared_ptr<const void> reads_;
};

}  // namespace quillomark::core
