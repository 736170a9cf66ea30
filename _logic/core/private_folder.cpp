#include "core/private_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "core/escape_controls.hpp"
#include "core/paths.hpp"
#include "core/work_folder.hpp"
#include "core/work_folder_location.hpp"

namespace quillomark::core {

namespace fs = std::filesystem;

namespace {

// Whether `path` is `folder` or lies inside it, as spelled or with the
// links of what exists resolved.
bool _at_or_under(const fs::path& path, const fs::path& folder) {
  auto spellings = [](const fs::path& p) {
    std::vector<std::string> forms{normalize_path(p.string())};
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(p, ec);
    if (!ec) forms.push_back(normalize_path(resolved.string()));
    return forms;
  };
  for (const std::string& p : spellings(path))
    for (const std::string& f : spellings(folder))
      if (p == f || p.starts_with(f.ends_with('/') ? f : f + "/")) return true;
  return false;
}

}  // namespace

WorkFolderRefused refused_with_way_on(const std::string& message, const std::vector<fs::path>& refused) {
  const char* home = std::getenv("HOME");
  const std::string in_tmp = "/tmp/quillomark-" + std::to_string(::geteuid());
  const std::pair<std::string, fs::path> examples[] = {
      // Where the shell puts it; unknown without an absolute HOME.
      {"$HOME/.quillomark-work", home != nullptr && *home == '/' ? fs::path(home) / ".quillomark-work" : fs::path()},
      {in_tmp, in_tmp},
  };
  std::string way_on = " — 환경 변수 " + std::string(WORK_FOLDER_VARIABLE) + " 로 자기 폴더를 지정하세요";
  for (const auto& [shown, at] : examples) {
    if (!at.empty() && std::any_of(refused.begin(), refused.end(),
                                   [&](const fs::path& r) { return !r.empty() && _at_or_under(at, r); }))
      continue;
    way_on += " (예: " + std::string(WORK_FOLDER_VARIABLE) + "=" + shown + ")";
    break;
  }
  return WorkFolderRefused(message + way_on);
}

WorkFolderRefused refused_for_grants(const std::vector<WriteGrant>& grants, const fs::path& shown,
                                     RefusedFolder folder) {
  const std::string name = escape_controls(shown.string());
  const bool below = folder == RefusedFolder::below_work;
  // Refused only because its ACLs could not be read, the folder itself
  // being closed to reading (its owner's read bit off, no /proc): whether
  // others may write it is not known, and the refusal says what is.
  const std::string why =
      only_unreadable(grants)
          ? (below ? "작업 폴더 아래의 폴더를 읽을 수 없음 (사용 거부): " : "작업 폴더를 읽을 수 없음 (사용 거부): ")
          : (below ? "작업 폴더 아래의 폴더에 다른 사용자가 쓸 수 있음 (사용 거부): "
                   : "작업 폴더에 다른 사용자가 쓸 수 있음 (사용 거부): ");
  return refused_with_way_on(why + name + grants_and_undo(grants, name, folder), {shown});
}

namespace {

// A folder that `folder` held at or below the user's work folder must be
// the user's alone (WriteLookupRules).
void _require_private_if_in_work_folder(int folder) {
  if (!in_work_folder(folder, fs::path())) return;
  struct stat st {};
  if (::fstat(folder, &st) != 0)
    throw std::system_error(errno, std::generic_category(),
                            "cannot check " + escape_controls(shown_in_work_folder(folder).string()));
  // The work folder itself is the user's (in_work_folder counts no other).
  if (st.st_uid != ::geteuid()) {
    const fs::path shown = shown_in_work_folder(folder);
    throw refused_with_way_on("작업 폴더 아래의 폴더의 소유자가 다름 (사용 거부): " + escape_controls(shown.string()),
                              {shown});
  }
  WriteGrants write_grants;
  const std::vector<WriteGrant> grants = write_grants(folder, st, true);
  if (grants.empty()) return;
  // The work folder itself is named as its variable gives it, as the
  // tools that open it name it.
  struct stat work {};
  if (::stat(work_folder().c_str(), &work) == 0 && work.st_dev == st.st_dev && work.st_ino == st.st_ino)
    throw refused_for_grants(grants, work_folder(), RefusedFolder::work_folder);
  throw refused_for_grants(grants, shown_in_work_folder(folder), RefusedFolder::below_work);
}

}  // namespace

void WriteLookupRules::judge_work_folder() {
  // Judged once it was there to judge: one the lookup makes is judged when
  // the lookup reaches it.
  if (!judged_) judged_ = judge_work_folder_for_write(work_folder());
}

void WriteLookupRules::path(const fs::path& path) {
  if (names_work_folder_path(path)) judge_work_folder();
}

void WriteLookupRules::folder(int folder) {
  // Only below whatever lies at the work folder's path can a folder be in
  // the user's work folder: one walk up the folders settles most lookups.
  if (!under_work_folder_path(folder)) return;
  judge_work_folder();
  _require_private_if_in_work_folder(folder);
}

void WriteLookupRules::entry(int folder, const std::string& name) {
  struct stat there {};
  if (on_work_folder_path(folder, name) == OnWorkFolderPath::work_folder &&
      ::fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0)
    judge_work_folder();
}

void WriteLookupRules::start(int folder) {
  this->folder(folder);
  if (!in_work_folder(folder, fs::path())) return;
  struct stat work {};
  if (::stat(work_folder().c_str(), &work) != 0) return;
  // Up the ".." chain from `folder`, at or below the work folder, to the
  // work folder itself.
  up_the_folders(folder, [&](int here, const struct stat& st) {
    _require_private_if_in_work_folder(here);
    return st.st_dev == work.st_dev && st.st_ino == work.st_ino;
  });
}

}  // namespace quillomark::core
