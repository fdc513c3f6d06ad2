# SPDX-License-Identifier: MIT
# The program alone, for the scripts that serve it. Source it after
# project.sh.

# build_tintpage NAME: builds the program alone (Release, no tests) in
# build/release and prints the path of the binary; says on standard error
# when it configures or compiles, which takes seconds the first time, and,
# with the caller's NAME, when the build folder is not the user's to write.
build_tintpage() {
  local - name=$1 build=$ROOT/build/release said=false
  set -o pipefail
  ensure_packages cmake make g++ >&2 || return 1
  _build_folder_writable "$name" "$build" || return 1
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

# _build_folder_writable NAME FOLDER: FOLDER, or the nearest folder above
# it that exists, is writable; otherwise says so once rather than leaving
# it to CMake's errors of each file it cannot write.
_build_folder_writable() {
  local name=$1 existing=$2 user owner
  while [ ! -e "$existing" ]; do existing=$(dirname "$existing"); done
  [ -w "$existing" ] && return 0
  user=$(id -un 2>/dev/null || id -u)
  owner=$(stat -c %U "$existing")
  echo "$name: cannot build tintpage: $existing is not writable by $user (it is $owner's);" \
    "run $name as $owner, or make $existing yours" >&2
  return 1
}
