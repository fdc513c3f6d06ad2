# SPDX-License-Identifier: MIT
# The program alone, for the scripts that serve it. Source it after
# project.sh.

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
