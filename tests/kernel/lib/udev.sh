# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Debian's own udevd for a kernel target's guest: the udev package of the
# target's suite and architecture (bookworm's, or trixie's for the newest
# line), unpacked from the private archive, and of the libraries it comes
# with only those its programs load. Source it after kernel.sh.
#
#   kernel_udev_fetch TARGET    the tree below into the target's cache, udev/
#   kernel_udev_pack TARGET ARCHIVE INIT TREE FILE...
#                               an initramfs of busybox, INIT as /init, the
#                               udev tree, TREE's files, FILEs in /
#
# The tree keeps the packages' paths under usr/ (bin/udevadm,
# lib/systemd/systemd-udevd, the libraries and the loader), so the guest
# links /lib and /lib64 to usr/ as a merged Debian system does.

# The suite's udev with the libraries its dependencies name (zlib1g among
# them); which of them are loaded is settled by the programs' own ELF
# headers.
_kernel_udev_packages() {
  kernel_target_apt "$1" apt-cache depends --recurse --no-recommends --no-suggests \
    --no-conflicts --no-breaks --no-replaces --no-enhances udev 2>/dev/null |
    awk '/^(lib|zlib)/ || $0 == "udev"' | sort -u
}

# _kernel_udev_needed FILE: the sonames FILE loads, one a line.
_kernel_udev_needed() {
  readelf -d "$1" 2>/dev/null | sed -n 's/.*(NEEDED).*Shared library: \[\(.*\)\]$/\1/p'
}

_kernel_udev_interpreter() {
  readelf -l "$1" 2>/dev/null | sed -n 's/.*\[Requesting program interpreter: \(.*\)\]$/\1/p'
}

# _kernel_udev_resolve UNPACKED PATH: PATH (relative) with its links
# followed inside UNPACKED, where an absolute link names the packages' root
# and /lib is /usr/lib; fails when nothing is there.
_kernel_udev_resolve() {
  local unpacked=$1 path=${2#/} hops link
  for hops in 1 2 3 4 5 6 7 8; do
    [ -e "$unpacked/$path" ] || [ -L "$unpacked/$path" ] || path=usr/${path#usr/}
    [ -e "$unpacked/$path" ] || [ -L "$unpacked/$path" ] || path=${path#usr/}
    if [ -L "$unpacked/$path" ]; then
      link=$(readlink "$unpacked/$path")
      if [[ $link == /* ]]; then path=${link#/}; else path=$(dirname "$path")/$link; fi
      path=$(realpath -m --relative-to=/ "/$path")
      continue
    fi
    [ -f "$unpacked/$path" ] || return 1
    echo "$path"
    return 0
  done
  [ "$hops" -lt 8 ]
}

# _kernel_udev_copy UNPACKED TREE PATH: the file at PATH (relative, as in
# the packages, links followed) into TREE at PATH under usr/.
_kernel_udev_copy() {
  local unpacked=$1 tree=$2 path=${3#/} real
  path=${path#usr/}
  [ -e "$tree/usr/$path" ] && return 0
  real=$(_kernel_udev_resolve "$unpacked" "$path") || {
    echo "udev: $path is in none of the packages" >&2
    return 1
  }
  mkdir -p "$(dirname "$tree/usr/$path")"
  cp "$unpacked/$real" "$tree/usr/$path"
}

# _kernel_udev_close UNPACKED TREE: copies into TREE every library the
# programs there load, until nothing more is named.
_kernel_udev_close() {
  local unpacked=$1 tree=$2 changed=true file soname found
  while $changed; do
    changed=false
    while IFS= read -r file; do
      while IFS= read -r soname; do
        compgen -G "$tree/usr/lib/*/$soname" >/dev/null && continue
        compgen -G "$tree/usr/lib/*/systemd/$soname" >/dev/null && continue
        found=$(cd "$unpacked" && find . -name "$soname" \( -type f -o -type l \) | awk 'NR == 1')
        [ -n "$found" ] || { echo "udev: no package gives $soname" >&2; return 1; }
        _kernel_udev_copy "$unpacked" "$tree" "${found#./}" || return 1
        changed=true
      done < <(_kernel_udev_needed "$file")
    done < <(find "$tree" -type f)
  done
}

# _kernel_udev_fetch_all TARGET CACHE
_kernel_udev_fetch_all() {
  local target=$1 cache=$2 archive packages=() deb program interpreter
  local scratch=$cache/udev-download unpacked=$cache/udev-unpacked tree=$cache/udev.part
  archive=$(kernel_target_archive "$target") || return 1
  mapfile -t packages < <(_kernel_udev_packages "$target")
  [ ${#packages[@]} -gt 1 ] || { echo "no udev in the lists of $archive" >&2; return 1; }
  rm -rf "$scratch" "$unpacked" "$tree"
  echo "downloading udev and its libraries ($archive)" >&2
  kernel_target_download "$target" "$scratch" "${packages[@]}" || return 1
  for deb in "$scratch"/*.deb; do
    archive_unpack "$deb" "$unpacked" || return 1
  done
  for program in bin/udevadm lib/systemd/systemd-udevd; do
    _kernel_udev_copy "$unpacked" "$tree" "$program" || return 1
  done
  interpreter=$(_kernel_udev_interpreter "$tree/usr/bin/udevadm")
  [ -n "$interpreter" ] || { echo "udev: udevadm names no loader" >&2; return 1; }
  _kernel_udev_copy "$unpacked" "$tree" "$interpreter" &&
    _kernel_udev_close "$unpacked" "$tree" || return 1
  dpkg-deb -f "$(echo "$scratch"/udev_*.deb)" Version >"$tree/version" || return 1
  rm -rf "$scratch" "$unpacked" "$cache/udev"
  mv "$tree" "$cache/udev"
}

# Kept while the target's release stays; the lists' update moves both.
kernel_udev_fetch() {
  local cache
  kernel_target_fetch "$1" || return 1
  cache=$(kernel_target_cache "$1") || return 1
  (
    flock 9
    [ -s "$cache/udev/version" ] && [ "$cache/udev/version" -nt "$cache/release" ] && exit 0
    _kernel_udev_fetch_all "$1" "$cache"
  ) 9>"$cache/.udev-lock"
}

kernel_udev_pack() {
  local target=$1 archive=$2 init=$3 tree=$4 cache staging status
  shift 4
  cache=$(kernel_target_cache "$target") || return 1
  staging=$(mktemp -d)
  mkdir -p "$staging/bin" "$staging/usr"
  cp "$cache/busybox" "$staging/bin/busybox" &&
    cp "$init" "$staging/init" && chmod 755 "$staging/init" &&
    cp -a "$cache/udev/usr/." "$staging/usr/" &&
    ln -s usr/lib "$staging/lib" && ln -s usr/lib64 "$staging/lib64" &&
    cp -a "$tree/." "$staging/" &&
    cp "$@" "$staging/" &&
    chmod 755 "$staging" &&
    (cd "$staging" && find . | cpio -o -H newc --quiet | gzip -1) >"$archive.part"
  status=$?
  rm -rf "$staging"
  [ $status -eq 0 ] && mv "$archive.part" "$archive"
}
