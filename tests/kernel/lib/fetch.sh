# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# shellcheck disable=SC2034 # the record is read by the other files here
# A target's kernel image, headers and busybox, fetched once into its cache
# folder from the private archives of its suite.
#
#   kernel_target_fetch TARGET          kernel, headers, busybox into the cache
#   kernel_target_apt TARGET COMMAND...           COMMAND (apt-cache, ...) on its suite's lists
#   kernel_target_download TARGET FOLDER PACKAGE...   its suite's PACKAGEs into FOLDER
#   kernel_target_package_version TARGET PACKAGE  PACKAGE's version in its suite
#
# After kernel_target_fetch the record also holds KT_RELEASE, KT_IMAGE,
# KT_HEADERS (the folder to build modules against) and KT_BUSYBOX.

kernel_target_apt() {
  kernel_target_load "$1" || return 1
  archive_apt "$KT_SUITE_ARCHIVE" "${@:2}"
}

kernel_target_download() {
  kernel_target_load "$1" || return 1
  archive_download "$KT_SUITE_ARCHIVE" "${@:2}"
}

kernel_target_package_version() {
  kernel_target_load "$1" || return 1
  _kernel_target_version "$KT_SUITE_ARCHIVE" "$2"
}

# _kernel_target_archives [--force]: set up and update the private
# configurations a target reads from.
_kernel_target_archives() {
  local suites=(bookworm bookworm-updates bookworm-security)
  [[ $KT_SUITE_ARCHIVE == trixie-* ]] && suites=(trixie trixie-backports)
  archive_setup "$KT_SUITE_ARCHIVE" "$KT_ARCH" "${suites[@]}" || return 1
  archive_update "$KT_SUITE_ARCHIVE" "$@" || return 1
  [ "$KT_HOST_ARCHIVE" = "$KT_SUITE_ARCHIVE" ] && return 0
  archive_setup "$KT_HOST_ARCHIVE" "$KT_HOST_ARCH" "${suites[@]}" &&
    archive_update "$KT_HOST_ARCHIVE" "$@"
}

_kernel_target_release() {
  archive_apt "$KT_SUITE_ARCHIVE" apt-cache "${KT_META_OPTIONS[@]}" depends "$KT_META" 2>/dev/null |
    sed -n "s/^ *Depends: linux-image-\([0-9].*-$KT_FLAVOUR\)\$/\1/p" | awk 'NR == 1'
}

_kernel_target_version() {
  archive_apt "$1" apt-cache show --no-all-versions "$2" 2>/dev/null | sed -n 's/^Version: //p' |
    awk 'NR == 1'
}

# The packages besides linux-headers-RELEASE that its headers need: the
# common part and the kbuild helper programs.
_kernel_target_header_parts() {
  archive_apt "$KT_SUITE_ARCHIVE" apt-cache depends "linux-headers-$KT_RELEASE" 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-\(headers\|kbuild\)-[^ ]*\)$/\1/p'
}

# Before 7.x the image is in linux-image-RELEASE under /boot; from 7.x on
# in linux-binary-RELEASE under /usr/lib/modules.
_kernel_target_fetch_image() {
  local scratch=$KT_CACHE/download deb member package=linux-image-$KT_RELEASE
  [ -n "$(_kernel_target_version "$KT_SUITE_ARCHIVE" "linux-binary-$KT_RELEASE")" ] &&
    package=linux-binary-$KT_RELEASE
  rm -rf "$scratch"
  echo "downloading $package ($KT_ARCH)" >&2
  archive_download "$KT_SUITE_ARCHIVE" "$scratch" "$package" || return 1
  deb=$(echo "$scratch"/*.deb)
  member=$(dpkg-deb -c "$deb" | awk -v boot="./boot/vmlinuz-$KT_RELEASE" \
    -v modules="./usr/lib/modules/$KT_RELEASE/vmlinuz" '$NF == boot || $NF == modules {print $NF}')
  [ -n "$member" ] || { echo "no kernel image in $(basename "$deb")" >&2; return 1; }
  dpkg-deb --fsys-tarfile "$deb" | tar -xO "$member" >"$KT_CACHE/vmlinuz.part" || return 1
  rm -rf "$scratch"
  mv "$KT_CACHE/vmlinuz.part" "$KT_CACHE/vmlinuz"
}

# The headers are unpacked rather than installed. The arch part's Makefile
# names itself and the common part by their installed paths, so those are
# pointed here;
# the kbuild helper programs come from the build machine's package of the same
# version, since they run on this machine.
_kernel_target_fetch_headers() {
  local scratch=$KT_CACHE/download version parts=() part deb
  version=$(_kernel_target_version "$KT_SUITE_ARCHIVE" "linux-headers-$KT_RELEASE")
  [ -n "$version" ] || { echo "no linux-headers-$KT_RELEASE in the lists" >&2; return 1; }
  mapfile -t parts < <(_kernel_target_header_parts)
  rm -rf "$scratch" "$KT_CACHE/headers" "$KT_CACHE/headers.part"
  echo "downloading linux-headers-$KT_RELEASE ($KT_ARCH)" >&2
  for part in "linux-headers-$KT_RELEASE" "${parts[@]}"; do
    if [[ $part == linux-kbuild-* ]]; then
      archive_download "$KT_HOST_ARCHIVE" "$scratch" "$part=$version" || return 1
    else
      archive_download "$KT_SUITE_ARCHIVE" "$scratch" "$part=$version" || return 1
    fi
  done
  for deb in "$scratch"/*.deb; do
    archive_unpack "$deb" "$KT_CACHE/headers.part" || return 1
  done
  sed -i "s|/usr/src/|$KT_CACHE/headers/usr/src/|g" \
    "$KT_CACHE/headers.part/usr/src/linux-headers-$KT_RELEASE/Makefile" || return 1
  rm -rf "$scratch"
  mv "$KT_CACHE/headers.part" "$KT_CACHE/headers"
}

_kernel_target_fetch_busybox() {
  local scratch=$KT_CACHE/download
  rm -rf "$scratch"
  local deb member
  archive_download "$KT_SUITE_ARCHIVE" "$scratch" busybox-static || return 1
  deb=$(echo "$scratch"/busybox-static_*.deb)
  # /bin up to bookworm, /usr/bin from trixie on.
  member=$(dpkg-deb -c "$deb" | awk '$NF ~ /^\.(\/usr)?\/bin\/busybox$/ {print $NF}')
  [ -n "$member" ] || { echo "no busybox in $(basename "$deb")" >&2; return 1; }
  dpkg-deb --fsys-tarfile "$deb" | tar -xO "$member" >"$KT_CACHE/busybox.part" || return 1
  chmod 755 "$KT_CACHE/busybox.part"
  rm -rf "$scratch"
  mv "$KT_CACHE/busybox.part" "$KT_CACHE/busybox"
}

# A kernel package that has left the archive (a security update moved the
# ABI) is found through lists fetched again.
kernel_target_fetch() {
  kernel_target_load "$1" || return 1
  mkdir -p "$KT_CACHE"
  (
    flock 9
    _kernel_target_archives || exit 1
    KT_RELEASE=$(_kernel_target_release)
    if [ -z "$KT_RELEASE" ] || ! _kernel_target_fetch_all; then
      _kernel_target_archives --force || exit 1
      KT_RELEASE=$(_kernel_target_release)
      [ -n "$KT_RELEASE" ] || { echo "no $KT_META in the package lists" >&2; exit 1; }
      _kernel_target_fetch_all || exit 1
    fi
  ) 9>"$KT_CACHE/.lock" || return 1
  KT_RELEASE=$(cat "$KT_CACHE/release")
  KT_IMAGE=$KT_CACHE/vmlinuz
  KT_HEADERS=$KT_CACHE/headers/usr/src/linux-headers-$KT_RELEASE
  KT_BUSYBOX=$KT_CACHE/busybox
}

# Runs in kernel_target_fetch's locked subshell, with KT_RELEASE set.
_kernel_target_fetch_all() {
  [ -n "$KT_RELEASE" ] || return 1
  local cached
  cached=$(cat "$KT_CACHE/release" 2>/dev/null)
  # Each part is moved into place whole, so what is there belongs to the
  # release named.
  if [ "$cached" != "$KT_RELEASE" ]; then
    rm -rf "$KT_CACHE/vmlinuz" "$KT_CACHE/headers" "$KT_CACHE/module"
    echo "$KT_RELEASE" >"$KT_CACHE/release"
  fi
  if [ ! -s "$KT_CACHE/vmlinuz" ]; then _kernel_target_fetch_image || return 1; fi
  if [ ! -d "$KT_CACHE/headers" ]; then _kernel_target_fetch_headers || return 1; fi
  if [ ! -s "$KT_CACHE/busybox" ]; then _kernel_target_fetch_busybox || return 1; fi
}
