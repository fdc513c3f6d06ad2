# Installs the project into a temporary prefix and builds the host program of
# examples/ out of tree against it, once through find_package and once
# through pkg-config.
set -eu
source "$(dirname "$0")/../lib/common.sh"
source "$(dirname "$0")/../lib/probe.sh"
ensure_packages cmake make g++ pkgconf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build=$ROOT/build/install
prefix=$work/prefix
consumer=$ROOT/examples

cmake -S "$ROOT" -B "$build" -DBOARDKIT_WERROR=ON -DBOARDKIT_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$JOBS"
cmake --install "$build" --prefix "$prefix" >/dev/null

echo "--- host program through find_package"
cmake -S "$consumer" -B "$work/find_package" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/find_package" --parallel "$JOBS" >/dev/null
expect_probe "$work/find_package/servo"

echo "--- host program through pkg-config"
pc_file=$(find "$prefix" -name dutyport.pc)
flags=$(PKG_CONFIG_PATH=$(dirname "$pc_file") pkg-config --cflags --libs dutyport)
# shellcheck disable=SC2086 # pkg-config gives several words
g++ -std=c++17 -Wall -Wextra -Werror "$consumer/servo.cpp" $flags -o "$work/pkg_config_servo"
expect_probe "$work/pkg_config_servo"
