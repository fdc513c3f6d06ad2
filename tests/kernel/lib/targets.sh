# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# shellcheck disable=SC2034 # the record is read by the other files here
# The kernels the suite boots, each a target: Debian's kernel image and
# headers for one line and one architecture, fetched through a private apt
# configuration (scripts/lib/debian_archive.sh), a module built out of tree against
# those headers, and an initramfs booted under QEMU (TCG). Nothing here
# needs root. The targets are the rows of ../targets.tsv. Source kernel.sh,
# which brings this file with fetch.sh, build.sh, boot.sh and judge.sh.
#
#   kernel_target_names                 every target, one a line
#   kernel_target_packages TARGET       Debian packages the machine needs for it
#   kernel_target_cache TARGET          its folder, build/kernel-cache/TARGET
#   kernel_target_archive TARGET        the private archive of its suite
#   kernel_target_release TARGET        its kernel's release, once fetched
#
# kernel_target_load TARGET sets the target's record, the KT_* variables,
# which only the files of this folder read; everything else asks through
# the functions above.

_kernel_target_table=$(dirname "${BASH_SOURCE[0]}")/../targets.tsv
# What the kernels need of an architecture beyond the project's table.
_kernel_architecture_table=$(dirname "${BASH_SOURCE[0]}")/../architectures.tsv
# shellcheck source=../../../scripts/lib/architectures.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/lib/architectures.sh"

kernel_target_names() {
  awk '!/^#/ && NF { print $1 }' "$_kernel_target_table"
}

# _kernel_target_row TARGET: its architecture and line, or nothing.
_kernel_target_row() {
  awk -v target="$1" '!/^#/ && $1 == target { print $2, $3; exit }' "$_kernel_target_table"
}

# What sets one target apart. The meta package names the line's newest
# image, so no ABI number is written here.
kernel_target_load() {
  local row line
  row=$(_kernel_target_row "$1")
  if [ -z "$row" ]; then
    echo "unknown kernel target '$1'; targets: $(kernel_target_names | tr '\n' ' ')" >&2
    return 1
  fi
  # What was fetched belongs to the target loaded before.
  [ "${KT_NAME:-}" = "$1" ] || KT_RELEASE='' KT_IMAGE='' KT_HEADERS='' KT_BUSYBOX=''
  KT_NAME=$1
  read -r KT_ARCH line <<<"$row"
  # shellcheck disable=SC2153 # ROOT comes from project.sh
  KT_CACHE=$ROOT/build/kernel-cache/$KT_NAME
  KT_BUILD_ROOT=
  KT_META_OPTIONS=()
  local kernel_row
  kernel_row=$(awk -F'\t' -v arch="$KT_ARCH" '!/^#/ && $1 == arch { print; exit }' \
    "$_kernel_architecture_table")
  if [ -z "$kernel_row" ] || ! KT_CROSS_COMPILE=$(architecture_cross_compile "$KT_ARCH"); then
    echo "kernel target '$1': no architecture '$KT_ARCH'" >&2
    return 1
  fi
  local qemu
  IFS=$'\t' read -r _ KT_FLAVOUR KT_KERNEL_ARCH KT_CONSOLE KT_QEMU_PACKAGE qemu <<<"$kernel_row"
  read -ra KT_QEMU <<<"$qemu"
  case $line in
    6.1)
      KT_META=linux-image-$KT_FLAVOUR
      ;;
    6.12)
      KT_META=linux-image-6.12-$KT_FLAVOUR
      ;;
    newest)
      KT_META=linux-image-$KT_FLAVOUR
      KT_META_OPTIONS=(-t trixie-backports)
      # Its headers want gcc-14 and kbuild tools linked against trixie's
      # C library, so its module is built inside a trixie root; another
      # architecture's in a root of its own that adds the cross compiler.
      KT_BUILD_ROOT=$ROOT/build/kernel-cache/trixie-root
      [ -z "$KT_CROSS_COMPILE" ] || KT_BUILD_ROOT=$KT_BUILD_ROOT-$KT_ARCH
      ;;
    *)
      echo "kernel target '$1': no line '$line'" >&2
      return 1
      ;;
  esac
  # The build machine's own packages (the kbuild programs, the build root)
  # come from an archive of its architecture.
  KT_HOST_ARCH=$(architecture_native)
  if [ -n "$KT_BUILD_ROOT" ]; then
    KT_SUITE_ARCHIVE=trixie-$KT_ARCH KT_HOST_ARCHIVE=trixie-$KT_HOST_ARCH
  else
    KT_SUITE_ARCHIVE=bookworm-$KT_ARCH KT_HOST_ARCHIVE=bookworm-$KT_HOST_ARCH
  fi
}

kernel_target_packages() {
  kernel_target_load "$1" || return 1
  local packages=(cpio gzip kmod make dpkg tar util-linux libelf1 libssl3 zlib1g dwarves)
  packages+=("$KT_QEMU_PACKAGE" "$(architecture_compiler_package "$KT_ARCH" gcc-12)")
  # mmdebstrap maps the root's users through newuidmap unless run as root.
  if [ -n "$KT_BUILD_ROOT" ]; then
    packages+=(mmdebstrap)
    [ "$(id -u)" -eq 0 ] || packages+=(uidmap)
  fi
  printf '%s\n' "${packages[@]}"
}

kernel_target_cache() {
  kernel_target_load "$1" && echo "$KT_CACHE"
}

kernel_target_archive() {
  kernel_target_load "$1" && echo "$KT_SUITE_ARCHIVE"
}

kernel_target_release() {
  local release
  kernel_target_load "$1" || return 1
  release=$(cat "$KT_CACHE/release" 2>/dev/null) || true
  [ -n "$release" ] || { echo "kernel target $1 is not fetched" >&2; return 1; }
  echo "$release"
}
