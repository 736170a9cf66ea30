/*
 * Decides whether a file system keeps owners of its own. owners_by_kind sorts a held descriptor's
 * statfs type into kept, none or unknown, and probe_owners settles an unknown by making a
 * user-read-only file and checking what owner and mode it shows. FileSystemVerdicts answers per
 * device: the kind first, then a verdict already stored for that device, then a probe whose
 * outcome it stores. keeps_owners_of_its_own answers from the kind alone, an unknown kind counting
 * as kept.
 */
#include "core/file_systems.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/fd.hpp"
#include "core/temporaries.hpp"

namespace quillomark::core {

namespace {

// statfs's f_type of the file systems judged by their kind.
constexpr unsigned long EXT_MAGIC = 0xEF53;
constexpr unsigned long XFS_MAGIC = 0x58465342;
constexpr unsigned long BTRFS_MAGIC = 0x9123683E;
constexpr unsigned long TMPFS_MAGIC = 0x01021994;
constexpr unsigned long RAMFS_MAGIC = 0x858458F6;
constexpr unsigned long OVERLAYFS_MAGIC = 0x794C7630;
constexpr unsigned long F2FS_MAGIC = 0xF2F52010;
constexpr unsigned long ZFS_MAGIC = 0x2FC12FC1;
constexpr unsigned long BCACHEFS_MAGIC = 0xCA451A4E;
constexpr unsigned long REISERFS_MAGIC = 0x52654973;
constexpr unsigned long JFS_MAGIC = 0x3153464A;
constexpr unsigned long FUSE_MAGIC = 0x65735546;  // fuse and fuseblk (exfat-fuse, ntfs-3g, bindfs, sshfs)
constexpr unsigned long MSDOS_MAGIC = 0x4D44;     // FAT
constexpr unsigned long EXFAT_MAGIC = 0x2011BAB0;
constexpr unsigned long NTFS_MAGIC = 0x5346544E;
constexpr unsigned long NTFS3_MAGIC = 0x7366746E;
constexpr unsigned long CIFS_MAGIC = 0xFF534D42;
constexpr unsigned long SMB2_MAGIC = 0xFE534D42;
constexpr unsigned long SMB_MAGIC = 0x517B;

}  // namespace

OwnersByKind owners_by_kind(int fd) {
  struct statfs fs_info {};
  // Only a file system run by a program fails the question (a FUSE
  // program that finds its files by name fails it for one renamed under
  // it, as a teammate swapping a recording does): taken as one that keeps
  // none, which says what every entry shows.
  if (::fstatfs(fd, &fs_info) != 0) return OwnersByKind::none;
  // Compared on its low 32 bits only, so an f_type in a wider field with upper bits set still
  // matches its constant.
  switch (static_cast<unsigned long>(fs_info.f_type) & 0xFFFFFFFFUL) {
    case EXT_MAGIC:
    case XFS_MAGIC:
    case BTRFS_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case OVERLAYFS_MAGIC:
    case F2FS_MAGIC:
    case ZFS_MAGIC:
    case BCACHEFS_MAGIC:
    case REISERFS_MAGIC:
    case JFS_MAGIC: return OwnersByKind::kept;
    case FUSE_MAGIC:
    case MSDOS_MAGIC:
    case EXFAT_MAGIC:
    case NTFS_MAGIC:
    case NTFS3_MAGIC:
    case CIFS_MAGIC:
    case SMB2_MAGIC:
    case SMB_MAGIC: return OwnersByKind::none;
    default: return OwnersByKind::unknown;
  }
}

OwnersProbe probe_owners(int folder) {
  // Each EEXIST is a clash with an existing name and is retried under a fresh random name; after
  // 100 clashes the probe reports failed with EEXIST.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = ".owner." + detail::random_token();
    // O_CREAT with O_EXCL and O_NOFOLLOW makes this call create a new file, never open an existing
    // entry or a link's target.
    const Fd probe(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR));
    if (probe.get() < 0) {
      if (errno == EEXIST) continue;
      return {OwnersProbe::failed, errno};
    }
    struct stat made {};
    struct stat named {};
    const bool shown = ::fstat(probe.get(), &made) == 0;
    // Removed only while the name still leads to the file made, so an entry put in its place
    // meanwhile is left alone.
    if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && shown && named.st_dev == made.st_dev &&
        named.st_ino == made.st_ino)
      ::unlinkat(folder, name.c_str(), 0);
    // Made with mode 0400: a file system keeping it shows 0400 & 0377 = 0, while a mount showing
    // 0755 for everything leaves 0355, which is none. A failed fstat counts as kept.
    if (!shown || (made.st_uid == ::geteuid() && (made.st_mode & 0377) == 0)) return {OwnersProbe::kept};
    return {OwnersProbe::none};
  }
  return {OwnersProbe::failed, EEXIST};
}

bool keeps_owners_of_its_own(int fd) { return owners_by_kind(fd) != OwnersByKind::none; }

bool FileSystemVerdicts::keeps_owners(int folder) {
  const OwnersByKind kind = owners_by_kind(folder);
  if (kind != OwnersByKind::unknown) return kind == OwnersByKind::kept;
  struct stat st {};
  // A folder that cannot be looked at is taken as keeping owners, with nothing stored.
  if (::fstat(folder, &st) != 0) return true;
  for (const Verdict& v : known_)
    if (v.device == st.st_dev) return v.kept;
  // A failed probe counts as kept here but stores no verdict, so the next folder on that device is
  // probed again.
  return probe(folder).shows != OwnersProbe::none;
}

OwnersProbe FileSystemVerdicts::probe(int folder) {
  const OwnersProbe shown = probe_owners(folder);
  struct stat st {};
  // A failed probe, or a folder whose device cannot be read, leaves the stored verdicts unchanged.
  if (shown.shows == OwnersProbe::failed || ::fstat(folder, &st) != 0) return shown;
  for (Verdict& v : known_)
    if (v.device == st.st_dev) {
      v.kept = shown.shows == OwnersProbe::kept;
      return shown;
    }
  known_.push_back({st.st_dev, shown.shows == OwnersProbe::kept});
  return shown;
}

}  // namespace quillomark::core
