#pragma once
// The system's accounts and groups, as the work folder's checks need them:
// names for messages, and whether the user's primary group is the user's
// alone (the passwd and group records, and the shadow group records that
// newgrp goes by).
#include <sys/types.h>

#include <optional>
#include <string>

namespace quillomark::core {

// An account's name for messages, escaped, or its number where the system
// has no record of it.
std::string user_name(uid_t uid);
// The same for a group.
std::string group_name(gid_t gid);

// The primary group of the user running the tool and whether it is the
// user's alone.
struct UsersGroup {
  std::optional<gid_t> gid;              // none: the user's account has no record
  std::optional<std::string> not_alone;  // why it is not the user's alone; none: it is
};

// The user's private group, if the user has one: the user's primary
// group, named like the user, with nobody else in it, as a member, an
// administrator, another account's primary group or someone who knows its
// password, in every group record of its gid and in its shadow record.
// Desktop systems give each user such a group and a umask of 002, so every
// folder the user makes is writable by it; a group no one else is in is no
// other account (ssh on Debian accepts the folders above a key on the same
// ground, reading the members the group records list and the accounts
// whose primary group it is). What cannot be shown private is not: a list
// read part way may hold the account that matters. The shadow records
// count where this process may read them; a shadow file it may not read
// (only root and the group shadow may) is no sign of another member, as it
// is none to ssh, or no account but root could show its group private.
// `not_alone` is the first reason found, for a refusal. Reads the whole
// account and group lists: ask once.
UsersGroup users_group();

}  // namespace quillomark::core
