# SPDX-License-Identifier: MIT
# Checks the project's commands as a user meets them: each one's --help,
# --version and refusals, each started through a symbolic link, the counts
# of scripts/test over a tree of stand-in suites, and the paths and ports
# scripts/serve refuses or serves from.
set -eu
source "$(dirname "$0")/../lib/project.sh"
source "$(dirname "$0")/../lib/loopback.sh"
source "$(dirname "$0")/../lib/checks.sh"
ensure_suite_packages commands
cd "$ROOT"
work=$(mktemp -d "${TMPDIR:-/tmp}/boardkit-commands.XXXXXX")
chmod 755 "$work"
serve_pid=''
trap '[ -z "$serve_pid" ] || { kill -TERM "$serve_pid"; wait "$serve_pid"; } 2>/dev/null; rm -rf "$work"' EXIT

commands=(test setup post serve package lint bench board)
version="boardkit $(project_version)"

# outcome COMMAND...: sets status, out (standard output) and err.
outcome() {
  status=0
  "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
  out=$(<"$work/out") err=$(<"$work/err")
}

# ended STATUS TEXT PART: the last outcome had STATUS and TEXT holds PART;
# otherwise says what it was.
ended() {
  if [ "$status" -eq "$1" ] && [[ $2 == *"$3"* ]]; then return 0; fi
  echo "  status $status (want $1); want \"$3\" in: ${2:0:300}"
  return 1
}

echo "--- each command's --help, --version and unknown options"
mkdir "$work/links"
for name in "${commands[@]}"; do
  outcome "scripts/$name" --help
  check "$name --help: the usage line first" ended 0 "${out%%$'\n'*}" "usage: scripts/$name "
  outcome "scripts/$name" --version
  check "$name --version: $version" ended 0 "$out" "$version"
  outcome "scripts/$name" --no-such-option
  check "$name --no-such-option: status 2, named" ended 2 "$err" "--no-such-option"
  ln -s "$ROOT/scripts/$name" "$work/links/$name"
  outcome "$work/links/$name" --version
  check "$name through a symbolic link" ended 0 "$out$err" "$version"
done

# Refusals that name their reason, each: the command and what the reason
# must hold.
refusals=(
  "scripts/package foo" "unknown architecture: foo"
  "scripts/test no-such-suite" "no suite matches 'no-such-suite'"
  "scripts/setup web no-such-suite" "no suite named 'no-such-suite'"
  "scripts/post" "no body"
  "scripts/post a b" "one body only, not 2"
  "scripts/serve --port=0" "not a port number: 0"
  "scripts/serve --server=thttpd" "unknown server: thttpd"
  "scripts/serve --dir=" "--dir needs a value"
  "scripts/board armhf_6.1" "no board for kernel target 'armhf_6.1'"
  "scripts/board x86_64_6.12 arm64_6.12" "one TARGET only"
  "scripts/serve extra" "'extra' is an extra argument: scripts/serve takes options only"
  "scripts/bench extra" "'extra' is an extra argument: scripts/bench takes options only"
)
for ((i = 0; i < ${#refusals[@]}; i += 2)); do
  read -ra words <<<"${refusals[i]}"
  outcome "${words[@]}"
  check "${refusals[i]}: status 2, \"${refusals[i + 1]}\"" ended 2 "$err" "${refusals[i + 1]}"
done

echo "--- scripts/test over stand-in suites"
# The real scripts/test, its setup step and library, with suites that pass,
# fail and skip (status 77, as a suite that cannot run here ends); the
# stand-ins have no package lists.
fixture=$work/tree
mkdir -p "$fixture/scripts/suites" "$fixture/scripts/packages"
cp CMakeLists.txt "$fixture/"
cp -R scripts/lib "$fixture/scripts/"
cp scripts/test scripts/setup "$fixture/scripts/"
printf '# Passes.\nexit 0\n' >"$fixture/scripts/suites/10-passes.sh"
printf '# Fails.\nexit 1\n' >"$fixture/scripts/suites/20-fails.sh"
printf '# Skips.\necho "skipped: cannot run here"\nexit 77\n' >"$fixture/scripts/suites/30-skips.sh"
# Each: the words given, the status and summary line wanted.
counts=(
  "" 1 "suites: 1 passed, 1 failed, 1 skipped"
  "skips" 1 "suites: 0 passed, 0 failed, 1 skipped"
  "passes skips" 0 "suites: 1 passed, 0 failed, 1 skipped"
  "passes" 0 "suites: 1 passed, 0 failed, 0 skipped"
)
for ((i = 0; i < ${#counts[@]}; i += 3)); do
  read -ra words <<<"${counts[i]}"
  outcome "$fixture/scripts/test" "${words[@]}"
  check "scripts/test ${counts[i]}: status ${counts[i + 1]}, \"${counts[i + 2]}\"" \
    ended "${counts[i + 1]}" "${out##*$'\n'}" "${counts[i + 2]}"
done
check "a skipped suite is named after the suites ran" \
  grep -qx 'skipped suites: 30-skips' <("$fixture/scripts/test" skips)

echo "--- scripts/serve: paths and ports"
# Paths that the settings of lighttpd, Apache and nginx cannot carry are
# refused before anything is made.
for server in lighttpd apache nginx; do
  for dir in "$work/quote\"d" "$work/\$HOME/dollar"; do
    outcome scripts/serve --server "$server" --dir "$dir"
    check "$server refuses --dir $dir before it starts" ended 2 "$err" "its settings cannot carry"
    [ ! -e "$dir" ] || fail "$server made $dir all the same"
  done
done

: >"$work/a-file"
outcome scripts/serve --dir "$work/a-file/dir"
check "a --dir below a file: what serve was doing and why it failed" \
  ended 1 "$err" "scripts/serve: cannot make the served tree $work/a-file/dir/www/cgi-bin for --dir $work/a-file/dir: Not a directory"

nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
if [ "$(id -u)" -eq 0 ] && "${nobody[@]}" test -r scripts/serve; then
  outcome "${nobody[@]}" scripts/serve --port 80
  check "port 80 for an ordinary user: needs root or the capability" \
    ended 1 "$err" "binding it needs root or the capability CAP_NET_BIND_SERVICE"
  # build/ is root's here: one line that says so, not CMake's errors.
  for words in "post color=teal" "serve --port $(free_port)"; do
    read -ra args <<<"$words"
    name=${args[0]}
    outcome "${nobody[@]}" "scripts/$name" "${args[@]:1}"
    check "$name by a user who cannot write build/: one line that says so" \
      ended 1 "$err" "scripts/$name: cannot build tintpage: $ROOT/build"
    [[ $err != *"CMake Error"* ]] || fail "$name by a user who cannot write build/: CMake's errors shown"
  done
fi

# A server that is killed before it listens: serve says how it ended, and
# bash's own notice of the killed job does not reach the user.
mkdir "$work/fake-server"
printf '#!/bin/sh\nsleep 1\nkill -KILL $$\n' >"$work/fake-server/busybox"
chmod +x "$work/fake-server/busybox"
port=$(free_port)
outcome env PATH="$work/fake-server:$PATH" scripts/serve --port "$port"
check "a server killed before it listens: how it ended, and no job notice" test "$status" -eq 1 -a \
  "$err" = "scripts/serve: busybox ended: killed by SIGKILL"$'\n'"scripts/serve: busybox did not start on port $port"
[ "$status" -eq 1 ] || echo "  status $status"
[[ $err != *Killed* ]] || sed 's/^/  /' "$work/err"

# busybox httpd takes its paths as arguments: quotes and $ do no harm there.
dir="$work/served \"here\" \$HOME"
port=$(free_port)
scripts/serve --port="$port" --dir="$dir" >"$work/serve.log" 2>&1 &
serve_pid=$!
wait_until 1200 serving_or_gone "$work/serve.log" "$port" "$serve_pid" || true
page=$(curl -sS --data-binary 'color=teal' "http://127.0.0.1:$port/cgi-bin/tintpage" 2>&1 || true)
status=0
check "busybox serves from $dir, on --port=$port" ended 0 "$page" '<body bgcolor="teal">'
[[ $page == *'bgcolor="teal"'* ]] || sed 's/^/  /' "$work/serve.log"
kill -TERM "$serve_pid"
status=0
wait "$serve_pid" || status=$?
serve_pid=''
check "busybox stops on SIGTERM with status 0" test "$status" -eq 0

checks_summary commands
