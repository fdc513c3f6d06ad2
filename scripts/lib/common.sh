# SPDX-License-Identifier: MIT
# Shared by the project's scripts: where things are, and installing what is missing.
# Source it; it defines ROOT, JOBS, ensure_packages, build_tintpage,
# project_version, listening and free_port.

# Without symbolic links, so that it compares equal with what realpath gives.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)
JOBS=${JOBS:-$(nproc)}
export DEBIAN_FRONTEND=noninteractive

# apt-get update runs at most once per test run (scripts/test exports the
# folder for its stamp); a script started on its own updates once for itself.
_apt_updated=false

_apt_update_once() {
  $_apt_updated && return 0
  [ -n "${BOARDKIT_RUN_DIR:-}" ] && [ -e "$BOARDKIT_RUN_DIR/apt-updated" ] && return 0
  apt-get -o DPkg::Lock::Timeout=600 update -qq || return 1
  _apt_updated=true
  [ -z "${BOARDKIT_RUN_DIR:-}" ] || touch "$BOARDKIT_RUN_DIR/apt-updated"
}

# ensure_packages PKG...: installs the Debian packages that are missing, when
# root; otherwise names them and fails.
ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null | grep -q '^install ok installed$' ||
      missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing Debian packages: ${missing[*]}" >&2
    echo "install them with: sudo apt-get install ${missing[*]}" >&2
    return 1
  fi
  echo "installing: ${missing[*]}"
  _apt_update_once || return 1
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# build_tintpage: builds the program alone (Release, no tests) in
# build/release and prints the path of the binary; says on standard error
# when it configures or compiles, which takes seconds the first time.
build_tintpage() {
  local - build=$ROOT/build/release said=false
  set -o pipefail
  ensure_packages cmake make g++ >&2 || return 1
  if [ ! -e "$build/CMakeCache.txt" ]; then
    echo "building tintpage in build/release (the first time takes a few seconds)" >&2
    said=true
  fi
  (cd "$ROOT" && cmake --preset release >/dev/null &&
    cmake --build --preset release --parallel "$JOBS") | _say_when_compiling "$said" &&
    echo "$build/cgi/tintpage"
}

# _say_when_compiling SAID: reads the build's progress lines and, unless SAID
# is true, says once on standard error that tintpage is being compiled; a
# build with nothing to do says nothing.
_say_when_compiling() {
  local line said=$1
  while IFS= read -r line; do
    if ! $said && [[ $line == *"Building "* || $line == *"Linking "* ]]; then
      echo "building tintpage in build/release" >&2
      said=true
    fi
  done
}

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

# project_version: the version of the CMake project() line, as packages and
# --version give it.
project_version() {
  sed -n 's/^project([^ ]* VERSION \([^ )]*\).*/\1/p' "$ROOT/CMakeLists.txt"
}
