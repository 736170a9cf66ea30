#pragma once
// What a file system keeps of its own: whether the owner an entry shows is
// the account that made it. The links a run follows, and the folders it
// makes beside an output, are judged by it; one answer for both, from the
// file system's kind where that tells, and otherwise from a probe file
// made where the run writes, never where it only reads.
#include <sys/types.h>

#include <vector>

namespace quillomark::core {

// What the kind of the file system of `fd` (a file or a folder, held; O_PATH
// will do) says of its owners: kept by the local file systems that keep
// them (ext4, XFS, Btrfs, tmpfs and the like); none of its own on FUSE
// (whose program says what every entry shows: bindfs, exfat-fuse, ntfs-3g,
// sshfs), FAT, exFAT, NTFS and SMB shares, and on one that cannot say
// what it is (its program fails the question); not known for any other
// kind (NFS, 9p, virtiofs), which only a probe file tells.
enum class OwnersByKind { kept, none, unknown };
OwnersByKind owners_by_kind(int fd);

// What a file the run makes read-only for the user in the folder held at
// `folder` shows: the user as its owner and no more than that mode (the
// file system keeps owners and modes of its own), or its mount's instead
// (none of its own: FAT, exFAT or NTFS mounted for everyone, a share that
// shows one owner for every file), or that no file could be made there
// (`error`: the system's reason). Judged from the descriptor of the file
// made, which is removed again while its name still holds it.
struct OwnersProbe {
  enum Shows { kept, none, failed } shows = failed;
  int error = 0;
};
OwnersProbe probe_owners(int folder);

// Whether the file system of `fd` keeps owners of its own, for a read,
// which makes no file anywhere: by its kind, and a kind not known taken
// as keeping them, as a write takes it where no probe file can be made.
bool keeps_owners_of_its_own(int fd);

// The verdicts of one write on the file systems it meets, decided once per
// device: by the kind where that tells, else by a probe file made in the
// first folder of that device the write asks about (a folder it writes in
// or looks its output up through). Owned by the write (AtomicOutput,
// make_folders); nothing outlives it, so a drive mounted again between two
// actions of a long-lived process is judged again.
class FileSystemVerdicts {
 public:
  // Whether the file system of the folder held at `folder` keeps owners of
  // its own. A probe that cannot be made there says nothing: the owners
  // are taken as kept, and the next folder of that device asked about is
  // probed again.
  bool keeps_owners(int folder);
  // A probe made in the folder held at `folder`; what it shows is the
  // verdict on its device from then on.
  OwnersProbe probe(int folder);

 private:
  struct Verdict {
    dev_t device;
    bool kept;
  };
  std::vector<Verdict> known_;
};

}  // namespace quillomark::core
