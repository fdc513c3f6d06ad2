# SPDX-License-Identifier: MIT
# What every script of the project needs: where the tree is, how many jobs
# to run, its version, and the Debian packages that are missing. Source it;
# it defines ROOT, JOBS (exported for CMake and CTest as
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL), project_version, ensure_packages, require_packages
# and the lists of scripts/packages/ (suite_packages, ensure_suite_packages).

# Without symbolic links, so that it compares equal with what realpath gives.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)
JOBS=${JOBS:-$(nproc)}
# How a workflow preset (cmake --workflow) takes the number of jobs.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$JOBS}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$JOBS}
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

# missing_packages PKG...: those of the Debian packages that are not
# installed, one a line.
missing_packages() {
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null | grep -q '^install ok installed$' ||
      echo "$pkg"
  done
}

# require_packages PKG...: names the Debian packages that are missing and
# fails; installs nothing. For the tests that CTest starts, whose suite
# installs what they need first.
require_packages() {
  local missing
  mapfile -t missing < <(missing_packages "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "missing Debian packages: ${missing[*]}" >&2
  echo "install them with: sudo apt-get install ${missing[*]} (scripts/test installs them as root)" >&2
  return 1
}

# ensure_packages PKG...: installs the Debian packages that are missing, when
# root; otherwise names them and fails.
ensure_packages() {
  local missing
  mapfile -t missing < <(missing_packages "$@")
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

# project_version: the version of the CMake project() line, as packages and
# --version give it.
project_version() {
  sed -n 's/^project([^ ]* VERSION \([^ )]*\).*/\1/p' "$ROOT/CMakeLists.txt"
}

# suite_packages SUITE: the Debian packages of scripts/packages/SUITE.txt
# that this machine needs, one a line; fails when there is no such list.
suite_packages() {
  local list=$ROOT/scripts/packages/$1.txt package condition command
  [ -r "$list" ] || { echo "no package list $list" >&2; return 1; }
  while read -r package condition command; do
    [[ -z $package || $package == \#* ]] && continue
    [ "$condition" = if-no ] && command -v "$command" >/dev/null && continue
    echo "$package"
  done <"$list"
}

# ensure_suite_packages SUITE: ensure_packages for SUITE's list.
ensure_suite_packages() {
  local packages
  packages=$(suite_packages "$1") || return 1
  # shellcheck disable=SC2086 # one package name a line, no spaces
  ensure_packages $packages
}
