#pragma once
// What a run read through another account's link. A teammate's link to a
// file of the user's that only the user may read makes the run read that
// file, and whatever the run then writes from it (the document rewritten
// in place, a new timeline, a mix) must not become readable by the link's
// owner or anyone else the file kept out. So every file the run read
// through such a link is noted here, as the descriptor read showed it, not
// as the link shows later, and every file the run then makes
// (core/temporaries.hpp) gets no more access than those files had. The
// note is the process's: the reads and the writes of a run happen in core
// (InputFile, AtomicOutput), far apart in every tool, and no caller of
// ours holds both.
#include <sys/stat.h>
#include <sys/types.h>

namespace quillomark::core {

// The file read, as the descriptor the run read it through shows it
// (fstat), reached through another account's link.
void note_read_through_link(const struct stat& read);

// A file a child program reads by a name that leads through another
// account's link: which file the child opens is that account's choice, so
// what the run writes from it is the user's alone.
void note_unknown_read_through_link();

// Whether the run read anything through another account's link.
bool read_through_link();

// The permission bits `mode` of a file of the user's in the group `group`,
// narrowed so that no account is given more than it had to each file the
// run read through another account's link: others no more than those
// files' others, the group no more than those files' group where it is
// theirs, and their others' otherwise. The user's own bits stay. `mode`
// as it is when the run read nothing so.
mode_t narrowed_by_link_reads(mode_t mode, gid_t group);

}  // namespace quillomark::core
