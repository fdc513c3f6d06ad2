// SPDX-License-Identifier: MIT
// The guest's users, as its init writes them into /etc/passwd and
// /etc/group, and a forked child that runs as one of them.
#pragma once

#include <sys/types.h>

#include <functional>

#include "capture.h"

struct Identity {
  const char *name;
  uid_t uid;
  gid_t gid;
  gid_t extra_group;  // 0: none
};

constexpr gid_t kPwmGroup = 990;
constexpr Identity kRoot{"root", 0, 0, 0};
constexpr Identity kMember{"member of pwm", 1000, 1000, kPwmGroup};
constexpr Identity kOutsider{"outside pwm", 1001, 1001, 0};

// The action in a child that has dropped every privilege for the identity
// (root keeps its own) and is killed after a minute, so that a hang shows
// as a signal rather than a guest that never powers off.
ChildOutcome run_as(const Identity &identity, const std::function<void()> &action);
