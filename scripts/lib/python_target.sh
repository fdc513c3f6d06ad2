# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Another architecture's Python of bookworm, from the private archive, for
# the builds and guests that need it. Source it after project.sh and
# debian_archive.sh.
#
#   python_target_version          the build machine's Python (3.11): one
#                                  Debian release has one on every architecture
#   python_target_root ARCH        a folder holding ARCH's Python headers and
#                                  pybind11's, unpacked, for a cross build of
#                                  the module; its name on standard output

python_target_version() {
  /usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])'
}

python_target_archive() {
  archive_setup "bookworm-$1" "$1" bookworm bookworm-updates bookworm-security &&
    archive_update "bookworm-$1"
}

python_target_root() {
  local arch=$1 version dir
  version=$(python_target_version) || return 1
  dir=$ROOT/build/python-target/$arch
  mkdir -p "$(dirname "$dir")"
  (
    # The kernel suite's cross builds and the package build may ask at once.
    flock 9
    [ "$(cat "$dir.done" 2>/dev/null)" = "$version" ] && exit 0
    rm -rf "$dir" "$dir.debs" "$dir.done"
    # Only the folder's name goes to standard output, which the caller reads.
    {
      python_target_archive "$arch" &&
        archive_download "bookworm-$arch" "$dir.debs" "libpython$version-dev" pybind11-dev
    } >&2 || exit 1
    for deb in "$dir.debs"/*.deb; do archive_unpack "$deb" "$dir" || exit 1; done
    rm -rf "$dir.debs"
    echo "$version" >"$dir.done"
  ) 9>"$dir.lock" || return 1
  echo "$dir"
}
