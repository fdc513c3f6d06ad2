# SPDX-License-Identifier: MIT
# Ports on 127.0.0.1 and waiting for a server or a process, for the scripts
# that start servers. Source it.

# listening PORT: something accepts connections on 127.0.0.1:PORT.
listening() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# free_port: a loopback port that nothing listens on now, for a test server.
free_port() {
  local port
  for _ in $(seq 20); do
    port=$((20000 + RANDOM % 40000))
    listening "$port" || { echo "$port"; return 0; }
  done
  return 1
}

# wait_until TENTHS COMMAND...: runs COMMAND every tenth of a second until it
# succeeds, at most TENTHS times; fails when it never did.
wait_until() {
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# process_gone PID: no process PID is left to signal; -GROUP for a whole
# process group.
process_gone() {
  ! kill -0 -- "$1" 2>/dev/null
}

# stop_within TENTHS TARGET: how every script here stops a server: SIGTERM
# to TARGET (a process, or -GROUP for a whole process group), then SIGKILL
# to what is left of it after TENTHS tenths of a second. Fails when it had
# to kill.
stop_within() {
  local tenths=$1 target=$2
  kill -TERM -- "$target" 2>/dev/null || return 0
  wait_until "$tenths" process_gone "$target" && return 0
  kill -KILL -- "$target" 2>/dev/null || true
  return 1
}

# serving_or_gone LOG PORT PID: scripts/serve, process PID, wrote its address
# line for PORT into LOG, or ended.
serving_or_gone() {
  grep -q "^serving http://127.0.0.1:$2/" "$1" || process_gone "$3"
}
