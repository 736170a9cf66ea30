#pragma once
// The folders a run keeps its files in, the work folder and every folder
// below it, are the user's alone: the refusal of one that is not, in the
// words every such refusal shares, with what takes it back and the way on.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/write_grants.hpp"

namespace quillomark::core {

// The work folder, or a folder below it, cannot be used; what() says why.
class WorkFolderRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `message`, then the way on: WORK_FOLDER_VARIABLE set to a folder of the
// user's own, with an example the tools would make owner-only. On a
// machine shared by several accounts, the default folder is whoever's made
// it first. The example is never one of `refused` (the folders the refusal
// names) nor a folder inside one: $HOME/.quillomark-work, else a folder of
// the user's own in /tmp, else none.
WorkFolderRefused refused_with_way_on(const std::string& message, const std::vector<std::filesystem::path>& refused);

// The refusal of `shown`, the work folder or a folder below it (`folder`
// says which, and whether this run made and removed it), which `grants`
// (not empty) let others write: "작업 폴더에 다른 사용자가 쓸 수 있음 (사용
// 거부): <shown>" ("작업 폴더 아래의 폴더에 …" for one below it), or, for a
// folder refused for no more than that it could not be read, "작업 폴더를
// 읽을 수 없음 (사용 거부): <shown>" ("작업 폴더 아래의 폴더를 …"); then what
// grants the write and what takes it back (grants_and_undo), and the way
// on.
WorkFolderRefused refused_for_grants(const std::vector<WriteGrant>& grants, const std::filesystem::path& shown,
                                     RefusedFolder folder);

// What a write's lookup (core/folder_walk.hpp) holds the folders it meets to, one
// object per lookup, which judges the work folder once:
// - a write whose path names the work folder's path or a path below it,
//   a folder the lookup reaches at or below the work folder's path, told
//   by its ".." chain (however the lookup came to it: a link, a name given
//   from inside it, ".."), or whatever lies at the work folder's own name
//   where the lookup looks that name up, whoever owns the folder there:
//   the work folder must be one the tools that open it accept
//   (judge_work_folder_for_write, core/work_folder.hpp), or the write gets
//   its refusal in the same words (another account's work folder, one in a
//   folder another account may change, a link, one others may write);
// - a folder at or below the work folder must be the user's alone, as the
//   work folder must be: the user's, and neither it nor, by its default
//   ACL, what is made in it writable by another account, since a teammate
//   who may write a folder there may rename or replace what a run leaves in
//   it, or plant the link a write follows. Otherwise the refusal the work
//   folder would get: refused_for_grants, or "작업 폴더 아래의 폴더의 소유자가
//   다름 (사용 거부): <folder>" and the way on, the folder named as
//   shown_in_work_folder names it.
// Each throws WorkFolderRefused.
class WriteLookupRules {
 public:
  // The path the write is given, before the lookup.
  void path(const std::filesystem::path& path);
  // The folder held at `folder` (O_PATH will do), before a name is looked
  // up in it, and the folder the lookup reaches.
  void folder(int folder);
  // `name`, about to be looked up in the folder held at `folder`.
  void entry(int folder, const std::string& name);
  // The folder a relative name is looked up from, and, where it lies below
  // the work folder, every folder between the two: a name given from
  // inside a folder a teammate may write leads below that folder as surely
  // as a path through it, and the teammate may rename or replace the
  // folders in it, the run's own among them.
  void start(int folder);

 private:
  void judge_work_folder();
  bool judged_ = false;
};

}  // namespace quillomark::core
