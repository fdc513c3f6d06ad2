# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# What a target's guest boots: an out-of-tree module built against its
# headers, on this machine or, for the newest line, inside a trixie root,
# and an initramfs of busybox with the files given.
#
#   kernel_target_build_module TARGET SOURCE_FOLDER BUILD_FOLDER
#                                       build SOURCE_FOLDER's Kbuild module
#   kernel_target_pack_initramfs TARGET ARCHIVE INIT FILE...
#                                       busybox, INIT as /init, FILEs in /

# Another architecture's root adds its cross compiler.
_kernel_build_root_packages() {
  local include=gcc-14,make,libc6-dev,pahole,libelf1t64,libssl3t64,zlib1g
  [ -z "$KT_CROSS_COMPILE" ] || include+=,$(architecture_compiler_package "$KT_ARCH" gcc-14)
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
    grep -v -- '-backports ' "$(_archive_dir "$KT_HOST_ARCHIVE")/sources.list" >"$root.list" || exit 1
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
  if [ -n "$KT_BUILD_ROOT" ]; then _kernel_build_root_make || return 1; fi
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
