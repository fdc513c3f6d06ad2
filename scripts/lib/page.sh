# SPDX-License-Identifier: MIT
# The page tintpage answers, and the check of an answer against it, for the
# suites that ask a server for it with curl. Source it.

# expected_page COLOUR ECHO: the whole page for a colour and an echoed body.
expected_page() {
  printf '<html>\n<head>\n<title>CGI Output</title>\n</head>\n<body bgcolor="%s"><h1> Hello world! </h1><h2>%s</h2></body></html>\n' \
    "$1" "$2"
}

# page_answers WANT_FILE GOT_FILE URL [CURL_OPTION...]: curl's request to
# URL, with standard input as the body where the options say so, answers
# 200, text/html and the bytes of WANT_FILE; the answer is left in GOT_FILE.
# Otherwise says what differs.
page_answers() {
  local want=$1 got=$2 url=$3 head
  shift 3
  head=$(curl -sS -o "$got" -w '%{http_code} %{content_type}' "$@" "$url") || true
  [ "$head" = "200 text/html" ] && cmp -s "$want" "$got" && return 0
  echo "  status and type: $head (want 200 text/html)"
  diff "$want" "$got" | head -20 | cut -c 1-200 | sed 's/^/  /'
  return 1
}
