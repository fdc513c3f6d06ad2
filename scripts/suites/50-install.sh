# SPDX-License-Identifier: MIT
# Installs the project into build/install/prefix and builds the host program
# of examples/ out of tree against it, once through find_package (the
# install preset's CTest fixture pair) and once through pkg-config; then the
# hosts of tests/consumer/, which link the module with file utilities of
# their own, through find_package and with the tree added by
# add_subdirectory, and the README's example hosts; and checks that no bare
# header name of ours is on a host's include path. Last, the Python module
# from the tree into a virtual environment with pip, as docs/python.md tells.
set -eu
source "$(dirname "$0")/../lib/project.sh"
source "$(dirname "$0")/../lib/example_checks.sh"
ensure_suite_packages install
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Where the install preset's tests install it (cmake/BoardkitInstallCheck.cmake).
prefix=$ROOT/build/install/prefix
consumer=$ROOT/examples

echo "--- install, and the host program through find_package (CTest)"
(cd "$ROOT" && cmake --preset install >/dev/null && cmake --build --preset install --parallel "$JOBS" &&
  ctest --preset install)

echo "--- host program through pkg-config"
pc_file=$(find "$prefix" -name dutyport.pc)
flags=$(PKG_CONFIG_PATH=$(dirname "$pc_file") pkg-config --cflags --libs dutyport)
# shellcheck disable=SC2086 # pkg-config gives several words
g++ -std=c++17 -Wall -Wextra -Werror "$consumer/servo.cpp" $flags -o "$work/pkg_config_servo"
expect_probe "$work/pkg_config_servo"

echo "--- no bare header name of ours on a host's include path"
# shellcheck disable=SC2086 # pkg-config gives several words
if echo '#include <file_util.h>' | g++ -fsyntax-only -x c++ $flags - 2>/dev/null; then
  echo "file_util.h is reachable without its folder, through: $flags" >&2
  exit 1
fi

# Hosts with file utilities of their own (tests/consumer/), which the
# module must call in place of the library's.
# Both ways a host takes the module through CMake: the installed package,
# and the source tree added to the host's build (add_subdirectory), which
# must bring the library and its file utilities alone, leave a host's own
# target servo be, and install nothing into the host's install.
echo "--- hosts through find_package and through add_subdirectory"
cmake -S "$ROOT/tests/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer" --parallel "$JOBS" >/dev/null
cmake -S "$ROOT/tests/consumer" -B "$work/consumer-subdirectory" -DBOARDKIT_SOURCE_DIR="$ROOT" >/dev/null
cmake --build "$work/consumer-subdirectory" --parallel "$JOBS" >/dev/null
for build in consumer consumer-subdirectory; do
  [ "$("$work/$build/servo")" = "20000000 ns at 50 Hz" ]
  echo "only <dutyport/...> on the include path of $build, Dutyport::file_util linked"
done
cmake --install "$work/consumer-subdirectory" --prefix "$work/host-prefix" >/dev/null
if [ -e "$work/host-prefix" ]; then
  echo "add_subdirectory put files of ours into the host's install:" >&2
  find "$work/host-prefix" -type f >&2
  exit 1
fi
echo "add_subdirectory installs nothing into the host's install"

echo "--- host program with its own panic, through find_package, add_subdirectory and pkg-config"
# shellcheck disable=SC2086 # pkg-config gives several words
g++ -std=c++17 -Wall -Wextra -Werror "$ROOT/tests/consumer/own_panic.cpp" $flags \
  -o "$work/pkg_config_own_panic"
want_panic="host panic: LinuxDutyport:Unable to open file /sys/class/pwm/pwmchip255/pwm0/duty_cycle: "
for host in "$work/consumer/own_panic" "$work/consumer-subdirectory/own_panic" \
  "$work/pkg_config_own_panic"; do
  status=0
  out=$("$host") || status=$?
  if [ "$status" -ne 3 ] || [[ $out != "$want_panic"* ]]; then
    echo "$host: status $status (want 3), output: $out" >&2
    exit 1
  fi
  echo "the host's own panic ends it: $host"
done

echo "--- host program with all three utilities of its own"
attributes=$work/attributes
mkdir "$attributes"
: >"$attributes/duty_cycle"
cat >"$work/own_utilities.want" <<WANT
host write_file $attributes/export 1
host write_file $attributes/period 20000000
host read_file $attributes/period %u
freq 50
host read_file $attributes/enable %u
enabled 1
host read_file $attributes/polarity %15s
polarity normal
WANT
for build in consumer consumer-subdirectory; do
  "$work/$build/own_utilities" "$attributes" >"$work/own_utilities.got"
  diff "$work/own_utilities.want" "$work/own_utilities.got"
  : >"$attributes/duty_cycle"
done
echo "the module calls the host's read_file, write_file and panic"

echo "--- the README's example hosts, warning-free under -Wconversion"
# Each cpp block of the README is a whole program of its own.
awk -v dir="$work" '/^```cpp$/ { n++; file = dir "/readme_example_" n ".cpp"; next }
  /^```$/ { file = ""; next } file != "" { print > file }' "$ROOT/README.md"
grep -q 'dutyport/Dutyport.h' "$work/readme_example_1.cpp"
for example in "$work"/readme_example_*.cpp; do
  # shellcheck disable=SC2086 # pkg-config gives several words
  g++ -std=c++17 -Wall -Wextra -Wpedantic -Wconversion -Werror "$example" $flags \
    -o "${example%.cpp}"
  echo "the README's example $(basename "$example") builds against the installed module"
done

echo "--- the Python module into a virtual environment: pip install --no-build-isolation ."
# No index: the venv's own setuptools and bookworm's wheel (python3-wheel-whl).
/usr/bin/python3 -m venv "$work/venv"
"$work/venv/bin/pip" install -q --no-index /usr/share/python-wheels/wheel-*.whl
# A copy of the tree, so that setuptools' build folder and egg-info stay out of it.
mkdir "$work/tree"
(cd "$ROOT" && git ls-files -z | xargs -0 cp --parents -t "$work/tree")
(cd "$work/tree" && JOBS=$JOBS "$work/venv/bin/pip" install -q --no-build-isolation --no-index .)
got=$(cd "$work" && "$work/venv/bin/python" -c 'import dutyport; print(dutyport.__version__, dutyport.__file__)')
[[ $got == "$(project_version) $work/venv/lib/python3"*"/site-packages/dutyport/__init__.py" ]] || {
  echo "the venv's dutyport: $got" >&2
  exit 1
}
for file in py.typed __init__.pyi; do
  [ -e "$(dirname "${got#* }")/$file" ] || { echo "no $file in the venv's dutyport" >&2; exit 1; }
done
echo "pip installed dutyport $(project_version) into the venv, with its type information"
