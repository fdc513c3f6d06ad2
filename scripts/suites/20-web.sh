# SPDX-License-Identifier: MIT
# Serves the colour page with each web server through scripts/serve and
# checks it end to end: over HTTP with curl, under a bounded load with ab,
# then in headless Chromium (tests/web). After each server's run its error
# log must be clean and no program process left. Last, nginx's and Apache's
# master processes are killed under scripts/serve, which must take their
# workers with it. The teal screenshots land in build/web/<server>/.
set -eu
source "$(dirname "$0")/../lib/project.sh"
source "$(dirname "$0")/../lib/loopback.sh"
source "$(dirname "$0")/../lib/page.sh"
ensure_suite_packages web

cd "$ROOT"
# npm's cache and logs stay in the build folder, so that a HOME that cannot
# be written does no harm; the update notice would only ask for a download.
npm ci --prefix tests/web --cache "$ROOT/build/npm-cache" --no-update-notifier \
  --no-audit --no-fund --loglevel=error

work=$(mktemp -d "${TMPDIR:-/tmp}/tintpage-web.XXXXXX")
# As root, Apache and nginx run the program as www-data, which must reach the
# served trees in here.
chmod 755 "$work"
serve_pid='' base_url=''
trap 'stop_server || true; rm -rf "$work"' EXIT

source "$(dirname "$0")/../lib/checks.sh"

# start_server SERVER: runs scripts/serve in the background and waits for
# its address line; sets base_url.
start_server() {
  local server=$1 port log
  port=$(free_port)
  log=$work/$server.log
  scripts/serve --server "$server" --port "$port" --dir "$work/$server" >"$log" 2>&1 &
  serve_pid=$!
  # The first start builds tintpage, which takes its time on a small machine.
  wait_until 1200 serving_or_gone "$log" "$port" "$serve_pid" || true
  if ! grep -q "^serving http://127.0.0.1:$port/" "$log"; then
    cat "$log"
    return 1
  fi
  base_url=http://127.0.0.1:$port
}

# The live processes of a session: Apache and fcgiwrap each lead one.
live_in_session() {
  ps -o pid=,stat= -s "$1" | awk '$2 !~ /^Z/ { print $1 }'
}

# stop_server: stops scripts/serve as a user would and fails unless it
# exits cleanly and takes its servers with it. Whatever is left is killed.
stop_server() {
  [ -n "$serve_pid" ] || return 0
  local pid=$serve_pid children child left status=0 clean=true
  serve_pid=
  children=$(pgrep -P "$pid" || true)
  if ! stop_within 100 "$pid"; then
    echo "scripts/serve did not stop on SIGTERM"
    clean=false
  fi
  wait "$pid" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "scripts/serve exited with $status"
    clean=false
  fi
  for child in $children; do
    if kill -KILL "$child" 2>/dev/null; then
      echo "process $child outlived scripts/serve"
      clean=false
    fi
    left=$(live_in_session "$child")
    if [ -n "$left" ]; then
      echo "processes of session $child outlived scripts/serve:" "$left"
      kill -KILL -- "-$child" 2>/dev/null || true
      clean=false
    fi
  done
  if listening "${base_url##*:}"; then
    echo "the port still answers"
    clean=false
  fi
  $clean
}

check_form_page() {
  check "$1: the form page" page_answers www/index.html "$work/got" "$base_url/" </dev/null
}

# filled SIZE CHAR: a body of SIZE bytes that paints navy.
filled() {
  printf 'color=navy %s' "$(printf '%*s' "$(($1 - 11))" '' | tr ' ' "$2")"
}
body_2000=$(filled 2000 x)
body_70k=$(filled $((70 * 1024)) y)
body_1m=$(filled $((1024 * 1024)) z)
# Each case: the servers it is for (all, or one name), how it is sent (post:
# the body with its length; get: no body and no length, where nginx passes
# an empty CONTENT_LENGTH; length=N: the body with a Content-Length of N),
# the body, then the colour and the echo as the page must carry them; curl
# gives up on a length= case after 30 s. The
# program keeps at most 1024 bytes and cuts the colour at 15; it reads the
# rest of a declared body, as nginx's fcgiwrap and Apache write it whole
# before they read the answer. The server bounds the body at 1 MiB.
post_cases=(
  all post 'color=teal' 'teal' 'color=teal'
  all post '' '' ''
  all post "color=red&note=<b>\"it's\"</b>" 'red&amp;note=&lt;b&gt;&quot;it'
  "color=red&amp;note=&lt;b&gt;&quot;it's&quot;&lt;/b&gt;"
  all post "$body_2000" 'navy' "${body_2000:0:1024}"
  all post "$body_70k" 'navy' "${body_70k:0:1024}"
  all post "$body_1m" 'navy' "${body_1m:0:1024}"
  all get '' '' ''
  # Only busybox httpd hands the program bytes past the declared body; the
  # others take them for the next request.
  busybox length=10 'color=teal&more' 'teal' 'color=teal'
  # Declared and never sent, the connection kept: busybox httpd waits on the
  # program, which answers with what came once its wait for the rest ends.
  busybox length=100 'color=teal' 'teal' 'color=teal'
)

check_posts() {
  local server=$1 i for how body colour echo name options
  for ((i = 0; i < ${#post_cases[@]}; i += 5)); do
    for=${post_cases[i]} how=${post_cases[i + 1]} body=${post_cases[i + 2]}
    colour=${post_cases[i + 3]} echo=${post_cases[i + 4]}
    [ "$for" = all ] || [ "$for" = "$server" ] || continue
    expected_page "$colour" "$echo" >"$work/want"
    case $how in
      post) options=(--data-binary @-) name="post of ${#body} bytes: ${body:0:30}" ;;
      get) options=() name="request without a body" ;;
      length=*)
        options=(--data-binary @- -H "Content-Length: ${how#length=}" --max-time 30)
        name="${#body} bytes posted with a length of ${how#length=}"
        ;;
    esac
    # Not through a pipe: check counts in this shell.
    check "$server: $name" page_answers "$work/want" "$work/got" \
      "$base_url/cgi-bin/tintpage" "${options[@]}" < <(printf '%s' "$body")
  done
}

# Bounded, on loopback: ab's count of failed answers (a status other than
# 2xx, or a length other than the first answer's) must be 0, and answers
# sampled with curl while ab runs must be the page byte for byte.
load_requests=2000 load_concurrency=16 load_samples=10
check_load() {
  local server=$1 url=$base_url/cgi-bin/tintpage i wrong=0 report rate
  printf '%s' "$body_2000" >"$work/load-body"
  expected_page navy "${body_2000:0:1024}" >"$work/load-want"
  ab -n "$load_requests" -c "$load_concurrency" -p "$work/load-body" \
    -T application/x-www-form-urlencoded "$url" >"$work/ab" 2>&1 &
  local ab_pid=$!
  for ((i = 0; i < load_samples; i++)); do
    curl -sS -o "$work/load-got" --data-binary @"$work/load-body" "$url" &&
      cmp -s "$work/load-want" "$work/load-got" || wrong=$((wrong + 1))
  done
  if ! wait "$ab_pid"; then
    fail "$server: load: ab failed"
    sed 's/^/  /' "$work/ab"
    return
  fi
  report=$work/ab-figures
  grep -E '^(Complete requests|Failed requests|Non-2xx responses|Document Length|Requests per second):' \
    "$work/ab" >"$report"
  if grep -qx "Complete requests: *$load_requests" "$report" &&
    grep -qx 'Failed requests: *0' "$report" && ! grep -q '^Non-2xx' "$report" &&
    grep -qx "Document Length: *$(wc -c <"$work/load-want") bytes" "$report" && [ "$wrong" -eq 0 ]; then
    rate=$(grep -o '[0-9.]* \[#/sec\]' "$report" | cut -d' ' -f1)
    pass "$server: $load_requests posts at concurrency $load_concurrency, $rate per second, none failed"
  else
    fail "$server: load of $load_requests posts at concurrency $load_concurrency"
    echo "  samples not the page: $wrong of $load_samples"
    sed 's/^/  /' "$report"
  fi
}

check_in_browser() {
  local server=$1
  if (cd tests/web && TINTPAGE_URL=$base_url TINTPAGE_ARTIFACTS=$ROOT/build/web/$server node --test --test-reporter=spec); then
    pass "$server: browser tests"
  else
    fail "$server: browser tests"
  fi
}

# What a clean run leaves in the log of scripts/serve, where the servers'
# error logs go: its own lines and the servers' notices of start and stop.
clean_log_line='^building tintpage in build/release|^serving http://|^stopping$|\(server\.c\.[0-9]+\) server (started|stopped)|\[[a-z_]+:notice\] '
check_error_log() {
  local server=$1 unexpected
  unexpected=$(grep -Ev "$clean_log_line" "$work/$server.log" || true)
  if [ -z "$unexpected" ]; then
    pass "$server: nothing in the error log"
  else
    fail "$server: nothing in the error log"
    cut -c 1-300 <<<"$unexpected" | head -20 | sed 's/^/  /'
  fi
}

# Processes still running the program copied into the served tree.
program_processes() {
  local link
  for link in /proc/[0-9]*/exe; do
    if [ "$(readlink "$link" 2>/dev/null)" = "$1" ]; then
      link=${link#/proc/}
      echo "${link%/exe}"
    fi
  done
}

check_no_program_left() {
  local server=$1 left
  left=$(program_processes "$work/$server/www/cgi-bin/tintpage")
  if [ -z "$left" ]; then
    pass "$server: no program process left"
  else
    fail "$server: no program process left"
    echo "  still running:" "$left"
  fi
}

for server in busybox lighttpd apache nginx; do
  echo "--- $server"
  if ! start_server "$server"; then
    fail "$server: scripts/serve did not start"
    stop_server || true
    continue
  fi
  check_form_page "$server"
  check_posts "$server"
  check_load "$server"
  check_in_browser "$server"
  if stop_server; then pass "$server: stops cleanly"; else fail "$server: stops cleanly"; fi
  check_error_log "$server"
  check_no_program_left "$server"
done

# When a server's master process is killed, scripts/serve must say so, exit
# 1 and end the rest of the server's process group (the workers still hold
# the port otherwise), without bash's own notice of the killed job.
check_killed_master() {
  local server=$1 command=$2 master pid status=0 left
  if ! start_server "$server"; then
    fail "$server: scripts/serve did not start"
    stop_server || true
    return
  fi
  pid=$serve_pid
  serve_pid=
  master=$(pgrep -P "$pid" -x "$command" || true)
  if [ -z "$master" ]; then
    fail "$server: no $command among the processes of scripts/serve"
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" || true
    return
  fi
  kill -KILL "$master"
  wait "$pid" || status=$?
  left=$(pgrep -g "$master" || true)
  if [ "$status" -eq 1 ] && grep -qx "scripts/serve: $server ended: killed by SIGKILL" "$work/$server.log" &&
    ! grep -q '[0-9] Killed' "$work/$server.log" &&
    [ -z "$left" ] && ! listening "${base_url##*:}"; then
    pass "$server: a killed master ends the whole server and frees the port"
  else
    fail "$server: a killed master ends the whole server and frees the port"
    echo "  scripts/serve exited with $status; left in the master's group: ${left:-none}"
    sed 's/^/  /' "$work/$server.log" | tail -5
    [ -z "$left" ] || kill -KILL -- "-$master" 2>/dev/null || true
  fi
}

echo "--- a killed master"
check_killed_master nginx nginx
check_killed_master apache apache2

checks_summary web
