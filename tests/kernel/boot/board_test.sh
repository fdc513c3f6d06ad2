#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/board as a user meets it, in a terminal of tmux's: the board logs
# in by itself; dutyport list, a set and a get, typed at its prompt, answer
# as on a board; poweroff ends the board and the command, and no QEMU is
# left. Then again, ended with Ctrl-D. The screens are kept in
# build/kernel-cache/TARGET/boot/board-*.txt.
#
# Usage: tests/kernel/boot/board_test.sh TARGET. Root only, as scripts/board.
set -euo pipefail
here=$(dirname "$0")
source "$here/../../../scripts/lib/project.sh"
source "$ROOT/scripts/lib/checks.sh"

[ $# -eq 1 ] || { echo "usage: $0 TARGET" >&2; exit 2; }
target=$1
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: scripts/board needs root"
  exit 77
fi
require_packages tmux
cache=$ROOT/build/kernel-cache/$target/boot
mkdir -p "$cache"
session=board-test-$$
prompt='board@boardkit:~$ '
trap 'tmux kill-session -t "$session" 2>/dev/null || true' EXIT

screen() { tmux capture-pane -p -J -t "$session" -S -500; }

# until_screen COUNT TEXT [TENTHS]: TEXT is on the screen COUNT times, looked
# at every 0.1 s, by default 900 s at most (the first run makes the board's
# root).
until_screen() {
  local tries=0 most=${3:-9000}
  until [ "$(screen | grep -cF -- "$2")" -ge "$1" ]; do
    tries=$((tries + 1))
    [ "$tries" -lt "$most" ] || { echo "  waited in vain for '$2'"; return 1; }
    sleep 0.1
  done
}

# type_line COUNT LINE: types LINE and Enter at the board's prompt and waits
# for the COUNT-th prompt.
type_line() {
  tmux send-keys -t "$session" -l "$2"
  tmux send-keys -t "$session" Enter
  until_screen "$1" "$prompt" 300
}

# What the screen shows after a command line, up to the next prompt.
answer_to() {
  screen | awk -v line="$prompt$1" -v prompt="$prompt" '
    found && index($0, prompt) == 1 { exit }
    found { print }
    $0 == line { found = 1 }'
}

expect_answer() {
  local got
  got=$(answer_to "$1")
  [ "$got" = "$2" ] && return 0
  printf '  after "%s" the screen shows:\n%s\n' "$1" "$got"
  return 1
}

in_group_pwm() {
  answer_to id | grep -qE '^uid=[0-9]+\(board\) .*groups=.*[0-9]+\(pwm\)' && return 0
  answer_to id | sed 's/^/  /'
  return 1
}

# QEMU of the board runs on a disk in the board's work folder.
no_qemu_left() {
  ! pgrep -f "qemu-system.*$cache/board\." >/dev/null
}

# session ENDING: starts scripts/board in a new terminal, logs in, types, and
# ends the board with ENDING (poweroff or C-d).
session() {
  local ending=$1
  tmux new-session -d -s "$session" -x 160 -y 60 \
    "$ROOT/scripts/board $target; echo \"board ended: \$?\"; sleep 600"
  check "the board logs in as board at its prompt" until_screen 1 "$prompt"
  type_line 2 'id'
  check "the user is board, of group pwm" in_group_pwm
  type_line 3 'dutyport list'
  check "dutyport list shows the simulated chip" expect_answer 'dutyport list' \
    "pwmchip0 device=pwm-sim npwm=4"
  type_line 4 'dutyport set pwm-sim 1 --freq 50Hz --duty 7.5% --enable'
  check "dutyport set, without root, prints nothing" expect_answer \
    'dutyport set pwm-sim 1 --freq 50Hz --duty 7.5% --enable' ""
  type_line 5 'dutyport get pwm-sim 1'
  check "dutyport get reads it back" expect_answer 'dutyport get pwm-sim 1' \
    "$(printf 'period_ns=20000000\nduty_cycle_ns=1500000\nfrequency_hz=50\npolarity=normal\nenabled=1')"
  if [ "$ending" = poweroff ]; then
    tmux send-keys -t "$session" -l poweroff
    tmux send-keys -t "$session" Enter
  else
    tmux send-keys -t "$session" C-d
  fi
  check "$ending ends the board and scripts/board with status 0" until_screen 1 "board ended: 0" 1200
  screen >"$cache/board-$ending.txt"
  check "no QEMU left after $ending" no_qemu_left
  tmux kill-session -t "$session"
}

session poweroff
session C-d
checks_summary "scripts/board $target"
