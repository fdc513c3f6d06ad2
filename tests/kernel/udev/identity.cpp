// SPDX-License-Identifier: MIT
#include "identity.h"

#include <cstdio>
#include <cstdlib>

#include <grp.h>
#include <unistd.h>

namespace {

constexpr unsigned kChildSeconds = 60;

void become(const Identity &identity) {
  if (identity.uid == 0) return;
  const gid_t groups[] = {identity.extra_group};
  const std::size_t group_count = identity.extra_group != 0 ? 1 : 0;
  if (setgroups(group_count, groups) != 0 || setgid(identity.gid) != 0 ||
      setuid(identity.uid) != 0) {
    std::perror("switching user");
    std::exit(4);
  }
}

}  // namespace

ChildOutcome run_as(const Identity &identity, const std::function<void()> &action) {
  return run_in_child([&] {
    alarm(kChildSeconds);
    become(identity);
    action();
  });
}
