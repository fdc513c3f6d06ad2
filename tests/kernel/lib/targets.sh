# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The kernels the suite boots, each a target: Debian's kernel image and
# headers for one line and one architecture, fetched through a private apt
# configuration (scripts/lib/debian_archive.sh), a module built out of tree against
# those headers, and an initramfs booted under QEMU (TCG). Nothing here
# needs root. Source it after project.sh and debian_archive.sh.
#
#   kernel_target_names                 every target, one a line
#   kernel_target_load TARGET           set the KT_* variables below
#   kernel_target_packages TARGET       Debian packages the machine needs for it
#   kernel_target_fetch TARGET          kernel, headers, busybox into the cache
#   kernel_target_build_module TARGET SOURCE_FOLDER BUILD_FOLDER
#                                       build SOURCE_FOLDER's Kbuild module
#   kernel_target_pack_initramfs TARGET ARCHIVE INIT FILE...
#                                       busybox, INIT as /init, FILEs in /
#   kernel_target_boot TARGET INITRAMFS CONSOLE [TIMEOUT_SECONDS [PARAMETERS [QEMU_ARG...]]]
#                                       boot, console to CONSOLE; 124: timeout;
#                                       PARAMETERS join the kernel's command line
#   kernel_console_judge CONSOLE TAG    passing verdict line TAG, no fault
#
# After kernel_target_load: KT_NAME, KT_CACHE (build/kernel-cache/TARGET),
# KT_ARCH (Debian's), KT_KERNEL_ARCH, KT_CROSS_COMPILE.
# After kernel_target_fetch also: KT_RELEASE, KT_IMAGE, KT_HEADERS (the
# folder to build modules against), KT_BUSYBOX.

kernel_target_names() {
  printf '%s\n' x86_64_6.1 x86_64_6.12 x86_64_newest arm64_6.1 arm64_6.12 arm64_newest armhf_6.1
}

# What sets one target apart. The meta package names the line's newest
# image, so no ABI number is written here; the newest line is whatever
# trixie-backports' meta package depends on.
kernel_target_load() {
  KT_NAME=$1
  # shellcheck disable=SC2153 # ROOT comes from project.sh
  KT_CACHE=$ROOT/build/kernel-cache/$KT_NAME
  KT_BUILD_ROOT=
  KT_META_OPTIONS=()
  case $KT_NAME in
    x86_64_*)
      KT_ARCH=amd64 KT_FLAVOUR=amd64 KT_KERNEL_ARCH=x86 KT_CROSS_COMPILE=
      KT_CONSOLE=ttyS0 KT_QEMU=(qemu-system-x86_64)
      ;;
    arm64_*)
      KT_ARCH=arm64 KT_FLAVOUR=arm64 KT_KERNEL_ARCH=arm64 KT_CROSS_COMPILE=aarch64-linux-gnu-
      KT_CONSOLE=ttyAMA0 KT_QEMU=(qemu-system-aarch64 -M virt -cpu cortex-a57)
      ;;
    armhf_*)
      KT_ARCH=armhf KT_FLAVOUR=armmp KT_KERNEL_ARCH=arm KT_CROSS_COMPILE=arm-linux-gnueabihf-
      KT_CONSOLE=ttyAMA0 KT_QEMU=(qemu-system-arm -M virt -cpu cortex-a15)
      ;;
    *)
      echo "unknown kernel target '$KT_NAME'; targets: $(kernel_target_names | tr '\n' ' ')" >&2
      return 1
      ;;
  esac
  case $KT_NAME in
    *_6.1)
      KT_META=linux-image-$KT_FLAVOUR
      ;;
    *_6.12)
      KT_META=linux-image-6.12-$KT_FLAVOUR
      ;;
    *_newest)
      KT_META=linux-image-$KT_FLAVOUR
      KT_META_OPTIONS=(-t trixie-backports)
      # Its headers want gcc-14 and kbuild tools linked against trixie's
      # C library, so its module is built inside a trixie root; another
      # architecture's in a root of its own that adds the cross compiler.
      KT_BUILD_ROOT=$ROOT/build/kernel-cache/trixie-root
      [ "$KT_ARCH" = amd64 ] || KT_BUILD_ROOT=$KT_BUILD_ROOT-$KT_ARCH
      ;;
    *)
      echo "unknown kernel target '$KT_NAME'" >&2
      return 1
      ;;
  esac
  if [ -n "$KT_BUILD_ROOT" ]; then
    KT_SUITE_ARCHIVE=trixie-$KT_ARCH KT_HOST_ARCHIVE=trixie-amd64
  else
    KT_SUITE_ARCHIVE=bookworm-$KT_ARCH KT_HOST_ARCHIVE=bookworm-amd64
  fi
}

kernel_target_packages() {
  kernel_target_load "$1" || return 1
  local packages=(qemu-system-x86 cpio gzip kmod make dpkg tar util-linux)
  case $KT_ARCH in
    amd64) packages+=(gcc-12 libelf1 libssl3 zlib1g dwarves) ;;
    arm64) packages+=(qemu-system-arm gcc-12-aarch64-linux-gnu libelf1 libssl3 zlib1g dwarves) ;;
    armhf) packages+=(qemu-system-arm gcc-12-arm-linux-gnueabihf libelf1 libssl3 zlib1g dwarves) ;;
  esac
  # mmdebstrap maps the root's users through newuidmap unless run as root.
  if [ -n "$KT_BUILD_ROOT" ]; then
    packages+=(mmdebstrap)
    [ "$(id -u)" -eq 0 ] || packages+=(uidmap)
  fi
  printf '%s\n' "${packages[@]}"
}

# _kernel_target_archives [--force]: set up and update the private
# configurations a target reads from.
_kernel_target_archives() {
  local suites=(bookworm bookworm-updates bookworm-security)
  [[ $KT_SUITE_ARCHIVE == trixie-* ]] && suites=(trixie trixie-backports)
  archive_setup "$KT_SUITE_ARCHIVE" "$KT_ARCH" "${suites[@]}" || return 1
  archive_update "$KT_SUITE_ARCHIVE" "$@" || return 1
  [ "$KT_HOST_ARCHIVE" = "$KT_SUITE_ARCHIVE" ] && return 0
  archive_setup "$KT_HOST_ARCHIVE" amd64 "${suites[@]}" &&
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
# the kbuild helper programs come from the amd64 package of the same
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
  if [ -n "$KT_BUILD_ROOT" ]; then
    _kernel_build_root_make || return 1
  fi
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

_kernel_build_root_packages() {
  local include=gcc-14,make,libc6-dev,pahole,libelf1t64,libssl3t64,zlib1g
  case $KT_ARCH in
    arm64) include+=,gcc-14-aarch64-linux-gnu ;;
  esac
  echo "$include"
}

# The trixie root: made once with mmdebstrap as a tarball and unpacked by
# this user, so that everything in it is this user's to use and remove.
# Device nodes are left out; the host's /dev and /proc are bound in at each
# use.
_kernel_build_root_make() {
  local root=$KT_BUILD_ROOT
  [ -e "$root/.complete" ] && return 0
  mkdir -p "$(dirname "$root")"
  (
    flock 9
    [ -e "$root/.complete" ] && exit 0
    echo "making the trixie build root (once)" >&2
    rm -rf "$root"
    mkdir -p "$root"
    grep -v -- '-backports ' "$(_archive_dir trixie-amd64)/sources.list" >"$root.list" || exit 1
    mmdebstrap --quiet --mode=unshare --variant=apt --skip=output/dev \
      --include="$(_kernel_build_root_packages)" trixie - "$root.list" |
      unshare --map-root-user tar -x -C "$root" --no-same-owner --exclude='./dev/*' || exit 1
    rm -f "$root.list"
    touch "$root/.complete"
  ) 9>"$root.lock"
}

# _kernel_target_make ARGS...: make for the target's kernel, on this
# machine or inside the build root, where the cache folder is bound in at
# its own path.
_kernel_target_make() {
  local make_args=(ARCH="$KT_KERNEL_ARCH" CROSS_COMPILE="$KT_CROSS_COMPILE" "$@")
  if [ -z "$KT_BUILD_ROOT" ]; then
    make "${make_args[@]}"
    return
  fi
  local root=$KT_BUILD_ROOT
  mkdir -p "$root$KT_CACHE" "$root/dev" "$root/proc"
  # shellcheck disable=SC2016 # expanded by the inner shell
  unshare --map-root-user --mount -- sh -c '
    root=$1 cache=$2
    shift 2
    mount --rbind /dev "$root/dev" && mount --rbind /proc "$root/proc" &&
      mount --bind "$cache" "$root$cache" &&
      exec chroot "$root" env PATH=/usr/bin:/bin TMPDIR="$cache" make "$@"' \
    sh "$root" "$KT_CACHE" "${make_args[@]}"
}

kernel_target_build_module() {
  local target=$1 sources=$2 folder=$3 module magic
  kernel_target_load "$target" || return 1
  [ -n "${KT_RELEASE:-}" ] || kernel_target_fetch "$target" || return 1
  if [[ $(realpath -m "$folder") != "$KT_CACHE"/* ]] && [ -n "$KT_BUILD_ROOT" ]; then
    echo "modules of $target are built under $KT_CACHE only" >&2
    return 1
  fi
  mkdir -p "$folder"
  cp -p "$sources"/Kbuild "$sources"/*.c "$folder/" || return 1
  if compgen -G "$sources/*.h" >/dev/null; then cp -p "$sources"/*.h "$folder/" || return 1; fi
  _kernel_target_make -s -C "$KT_HEADERS" M="$(realpath "$folder")" modules || return 1
  for module in "$folder"/*.ko; do
    magic=$(modinfo -F vermagic "$module")
    if [[ $magic != "$KT_RELEASE "* ]]; then
      echo "$(basename "$module") has version magic '$magic', not $KT_RELEASE" >&2
      return 1
    fi
  done
}

kernel_target_pack_initramfs() {
  local target=$1 archive=$2 init=$3 staging
  shift 3
  kernel_target_load "$target" || return 1
  [ -n "${KT_BUSYBOX:-}" ] || kernel_target_fetch "$target" || return 1
  staging=$(mktemp -d)
  mkdir -p "$staging/bin"
  cp "$KT_BUSYBOX" "$staging/bin/busybox" &&
    cp "$init" "$staging/init" && chmod 755 "$staging/init" &&
    cp "$@" "$staging/" &&
    (cd "$staging" && find . | cpio -o -H newc --quiet | gzip -1) >"$archive.part"
  local status=$?
  rm -rf "$staging"
  [ $status -eq 0 ] && mv "$archive.part" "$archive"
}

# One CPU and TCG everywhere, so a target's run time says the same on any
# build machine; panic=-1 and oops=panic turn a kernel fault into a stop.
kernel_target_boot() {
  local target=$1 initramfs=$2 console=$3 timeout_seconds=${4:-120} parameters=${5:-} status=0
  shift "$(($# < 5 ? $# : 5))"
  kernel_target_load "$target" || return 1
  [ -n "${KT_IMAGE:-}" ] || kernel_target_fetch "$target" || return 1
  rm -f "$console"
  timeout --kill-after=10 "$timeout_seconds" \
    "${KT_QEMU[@]}" -accel tcg -m 256M -smp 1 -nodefaults -no-reboot -display none \
    -serial "file:$console" -kernel "$KT_IMAGE" -initrd "$initramfs" \
    -append "console=$KT_CONSOLE panic=-1 oops=panic${parameters:+ $parameters}" "$@" ||
    status=$?
  [ -e "$console" ] && sed -i 's/\r$//' "$console"
  return $status
}

# QEMU's own status says nothing about the guest; the console does. Prints
# the check lines and the verdict.
kernel_console_judge() {
  local log=$1 tag=$2 verdict
  grep -E '^(ok |FAIL |expectations |guest test program)' "$log" || true
  if grep -qE 'Kernel panic|Oops|BUG:|WARNING:|Call Trace' "$log"; then
    echo "the guest kernel reported a fault" >&2
    return 1
  fi
  verdict=$(grep -m 1 "^$tag:" "$log" || true)
  if [ -z "$verdict" ]; then
    echo "no verdict from the guest" >&2
    return 1
  fi
  echo "$verdict"
  [[ $verdict == "$tag: PASS"* ]] || return 1
  if ! grep -q '^guest test program exited with status 0$' "$log"; then
    echo "the guest test program did not end with status 0" >&2
    return 1
  fi
}
