# Serves the colour page with each web server through scripts/serve and
# checks it end to end: over HTTP with curl, then in headless Chromium
# (tests/web). The teal screenshots land in build/web/<server>/.
set -eu
source "$(dirname "$0")/../lib/common.sh"
# busybox-static, not busybox: the kernel suite needs the static build for
# its guest, and the two packages replace each other.
ensure_packages busybox-static lighttpd curl chromium procps
command -v npm >/dev/null || ensure_packages nodejs npm

cd "$ROOT"
npm ci --prefix tests/web --no-audit --no-fund --loglevel=error

work=$(mktemp -d "${TMPDIR:-/tmp}/tintpage-web.XXXXXX")
serve_pid='' base_url=''
trap 'stop_server || true; rm -rf "$work"' EXIT

failures=0 checks=0
pass() { checks=$((checks + 1)); echo "ok   $1"; }
fail() { checks=$((checks + 1)); failures=$((failures + 1)); echo "FAIL $1"; }

listening() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

free_port() {
  local port
  for _ in $(seq 20); do
    port=$((20000 + RANDOM % 40000))
    listening "$port" || { echo "$port"; return 0; }
  done
  return 1
}

# start_server SERVER: runs scripts/serve in the background and waits for
# its address line; sets base_url.
start_server() {
  local server=$1 port log
  port=$(free_port)
  log=$work/$server.log
  scripts/serve --server "$server" --port "$port" --dir "$work/$server" >"$log" 2>&1 &
  serve_pid=$!
  # The first start builds tintpage, which takes its time on a small machine.
  for _ in $(seq 1200); do
    grep -q "^serving http://127.0.0.1:$port/" "$log" && break
    kill -0 "$serve_pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q "^serving http://127.0.0.1:$port/" "$log"; then
    cat "$log"
    return 1
  fi
  base_url=http://127.0.0.1:$port
}

# stop_server: stops scripts/serve as a user would and fails unless it
# exits cleanly and takes its server with it. Whatever is left is killed.
stop_server() {
  [ -n "$serve_pid" ] || return 0
  local pid=$serve_pid children child status=0 clean=true
  serve_pid=
  children=$(pgrep -P "$pid" || true)
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -KILL "$pid" 2>/dev/null; then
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
  done
  if listening "${base_url##*:}"; then
    echo "the port still answers"
    clean=false
  fi
  $clean
}

# expect_response NAME WANTED_STATUS_AND_TYPE WANTED_FILE GOT_FILE GOT_STATUS_AND_TYPE
expect_response() {
  local name=$1 want_head=$2 want=$3 got=$4 head=$5
  if [ "$head" = "$want_head" ] && cmp -s "$want" "$got"; then
    pass "$name"
  else
    fail "$name"
    echo "  status and type: $head (want $want_head)"
    diff "$want" "$got" | head -20 | sed 's/^/  /'
  fi
}

check_form_page() {
  local server=$1 head
  head=$(curl -sS -o "$work/got" -w '%{http_code} %{content_type}' "$base_url/" || true)
  expect_response "$server: the form page" "200 text/html" www/index.html "$work/got" "$head"
}

long_body="color=navy $(printf '%*s' 1989 '' | tr ' ' x)"
# Each case: the posted body, then the colour and the echo as the page must
# carry them. The program reads at most 1024 bytes and cuts the colour at 15.
post_cases=(
  'color=teal'                         'teal'                              'color=teal'
  ''                                   ''                                  ''
  "color=red&note=<b>\"it's\"</b>"     'red&amp;note=&lt;b&gt;&quot;it'    "color=red&amp;note=&lt;b&gt;&quot;it's&quot;&lt;/b&gt;"
  "$long_body"                         'navy'                              "${long_body:0:1024}"
)

check_posts() {
  local server=$1 i body colour echo head
  for ((i = 0; i < ${#post_cases[@]}; i += 3)); do
    body=${post_cases[i]} colour=${post_cases[i + 1]} echo=${post_cases[i + 2]}
    printf '<html>\n<head>\n<title>CGI Output</title>\n</head>\n<body bgcolor="%s"><h1> Hello world! </h1><h2>%s</h2></body></html>\n' \
      "$colour" "$echo" >"$work/want"
    head=$(printf '%s' "$body" | curl -sS -o "$work/got" -w '%{http_code} %{content_type}' \
      --data-binary @- "$base_url/cgi-bin/tintpage" || true)
    expect_response "$server: post of ${#body} bytes: ${body:0:30}" "200 text/html" \
      "$work/want" "$work/got" "$head"
  done
}

check_in_browser() {
  local server=$1
  if (cd tests/web && TINTPAGE_URL=$base_url TINTPAGE_ARTIFACTS=$ROOT/build/web/$server node --test --test-reporter=spec); then
    pass "$server: browser tests"
  else
    fail "$server: browser tests"
  fi
}

for server in busybox lighttpd; do
  echo "--- $server"
  if ! start_server "$server"; then
    fail "$server: scripts/serve did not start"
    stop_server || true
    continue
  fi
  check_form_page "$server"
  check_posts "$server"
  check_in_browser "$server"
  if stop_server; then pass "$server: stops cleanly"; else fail "$server: stops cleanly"; fi
done

echo "web: $((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
