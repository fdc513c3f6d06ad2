# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Debian's Python for a kernel target's guest: bookworm's python3.11 of the
# target's architecture with the standard library, the libraries its
# programs and extension modules load, and python3-periphery (pure Python,
# the bench's peer), unpacked from the private archive as udev.sh takes
# udevd. Bookworm's on every line, the newest too: the module is built for
# it, as python3-dutyport is, and the kernel's interface to a program does
# not depend on the userland around it. Source it after kernel.sh,
# debian_archive.sh, python_target.sh and udev.sh.
#
#   kernel_python_fetch TARGET   the tree below into build/kernel-cache/python-ARCH/
#   kernel_python_tree TARGET    that tree's folder
#   kernel_python_pack TARGET ARCHIVE INIT TREE...
#                                an initramfs of the target's busybox, INIT as
#                                /init, the Python tree, then each TREE's files
#
# The tree keeps the packages' paths under usr/, and /lib and /lib64 are
# links to usr/lib and usr/lib64, as on a merged Debian system. Every
# module of the standard library is compiled on this machine (its Python
# is the same 3.11), so that the guest compiles nothing under TCG.

_kernel_python_roots() {
  local version=$1
  echo "python$version-minimal libpython$version-minimal libpython$version-stdlib"
  echo "libstdc++6 libgcc-s1 python3-periphery"
}

# The roots with the libraries their dependencies name, as udev.sh's.
_kernel_python_packages() {
  local arch=$1 version=$2
  # shellcheck disable=SC2046 # the roots are words
  archive_apt "bookworm-$arch" apt-cache depends --recurse --no-recommends --no-suggests \
    --no-conflicts --no-breaks --no-replaces --no-enhances $(_kernel_python_roots "$version") \
    2>/dev/null | awk '/^(lib|zlib|python)/ && !/^ /' | sort -u
}

# What a guest runs neither finds nor needs: tests, the GUI, the tools that
# install or build, databases, terminals, networks and processes, with the
# extension modules and libraries (the TLS ones alone are 5 MB) of these.
_kernel_python_prune() {
  local stdlib=$1
  rm -rf "$stdlib"/{test,idlelib,tkinter,turtledemo,ensurepip,lib2to3,distutils,venv} \
    "$stdlib"/{config-*,pydoc_data,sqlite3,curses,dbm,asyncio,multiprocessing,unittest} \
    "$stdlib"/{xmlrpc,ssl.py} "$stdlib"/*/test "$stdlib"/*/tests
}

_kernel_python_unwanted() {
  case $1 in
    _ssl.* | _hashlib.* | _sqlite3.* | _dbm.* | _gdbm.* | _crypt.* | nis.* | _curses* | \
      readline.* | _tkinter.* | _test* | _xxtestfuzz.* | xxlimited* | _ctypes_test.* | \
      _asyncio.* | _multiprocessing.* | _posixshmem.*)
      return 0
      ;;
  esac
  return 1
}

# _kernel_python_extensions UNPACKED TREE LIBDIR: the extension modules of
# the standard library whose libraries are all in the packages (some name
# libraries that no root depends on, and are left out), with those
# libraries.
_kernel_python_extensions() {
  local unpacked=$1 tree=$2 dynload=$3 module
  mkdir -p "$tree/$dynload"
  for module in "$unpacked/$dynload"/*.so; do
    _kernel_python_unwanted "$(basename "$module")" && continue
    cp "$module" "$tree/$dynload/" || return 1
  done
  _kernel_udev_close "$unpacked" "$tree" 2>/dev/null && return 0
  # One at a time, so that a module whose library is missing is dropped
  # alone.
  rm -rf "${tree:?}/$dynload"/*.so
  for module in "$unpacked/$dynload"/*.so; do
    _kernel_python_unwanted "$(basename "$module")" && continue
    cp "$module" "$tree/$dynload/" || return 1
    _kernel_udev_close "$unpacked" "$tree" 2>/dev/null || rm -f "$tree/$dynload/$(basename "$module")"
  done
  _kernel_udev_close "$unpacked" "$tree"
}

_kernel_python_fetch_all() {
  local arch=$1 folder=$2 version packages=() deb interpreter stdlib
  local scratch=$folder.download unpacked=$folder.unpacked tree=$folder.part
  version=$(python_target_version) || return 1
  python_target_archive "$arch" >&2 || return 1
  mapfile -t packages < <(_kernel_python_packages "$arch" "$version")
  [ ${#packages[@]} -gt 5 ] || { echo "no python$version in bookworm-$arch" >&2; return 1; }
  rm -rf "$scratch" "$unpacked" "$tree"
  echo "downloading python$version and its libraries (bookworm-$arch)" >&2
  archive_download "bookworm-$arch" "$scratch" "${packages[@]}" || return 1
  for deb in "$scratch"/*.deb; do
    archive_unpack "$deb" "$unpacked" || return 1
  done
  _kernel_udev_copy "$unpacked" "$tree" "bin/python$version" || return 1
  interpreter=$(_kernel_udev_interpreter "$tree/usr/bin/python$version")
  [ -n "$interpreter" ] || { echo "python$version names no loader" >&2; return 1; }
  _kernel_udev_copy "$unpacked" "$tree" "$interpreter" || return 1
  # The module and the loader of the libraries by name (ctypes) want these.
  _kernel_udev_copy "$unpacked" "$tree" "lib/$(_kernel_python_triplet "$arch")/libstdc++.so.6" &&
    _kernel_udev_copy "$unpacked" "$tree" "lib/$(_kernel_python_triplet "$arch")/libgcc_s.so.1" &&
    _kernel_python_extensions "$unpacked" "$tree" "usr/lib/python$version/lib-dynload" || return 1
  stdlib=$tree/usr/lib/python$version
  (cd "$unpacked/usr/lib/python$version" && find . -name '*.so' -prune -o -print |
    cpio -pdm --quiet "$stdlib") || return 1
  _kernel_python_prune "$stdlib"
  mkdir -p "$tree/usr/lib/python3/dist-packages"
  cp -R "$unpacked/usr/lib/python3/dist-packages/periphery" "$tree/usr/lib/python3/dist-packages/" ||
    return 1
  ln -s "python$version" "$tree/usr/bin/python3"
  # Checked by hash, not time: the initramfs need not keep the times.
  "/usr/bin/python$version" -m compileall -q -j 4 --invalidation-mode unchecked-hash \
    "$stdlib" "$tree/usr/lib/python3/dist-packages" >/dev/null || return 1
  dpkg-deb -f "$(echo "$scratch"/python"$version"-minimal_*.deb)" Version >"$tree/python-version" ||
    return 1
  dpkg-deb -f "$(echo "$scratch"/python3-periphery_*.deb)" Version >"$tree/periphery-version" ||
    return 1
  rm -rf "$scratch" "$unpacked" "$folder"
  mv "$tree" "$folder"
}

_kernel_python_triplet() {
  case $1 in
    amd64) echo x86_64-linux-gnu ;;
    arm64) echo aarch64-linux-gnu ;;
    armhf) echo arm-linux-gnueabihf ;;
  esac
}

kernel_python_tree() {
  kernel_target_load "$1" || return 1
  echo "$ROOT/build/kernel-cache/python-$KT_ARCH"
}

# Kept while bookworm's Python stays; the lists' update moves it on.
kernel_python_fetch() {
  local folder arch
  folder=$(kernel_python_tree "$1") || return 1
  arch=$KT_ARCH
  mkdir -p "$(dirname "$folder")"
  (
    flock 9
    [ -s "$folder/python-version" ] && [ "$folder/python-version" -nt "$(_archive_dir "bookworm-$arch")/updated" ] && exit 0
    _kernel_python_fetch_all "$arch" "$folder"
  ) 9>"$folder.lock"
}

kernel_python_pack() {
  local target=$1 archive=$2 init=$3 cache python staging status tree
  shift 3
  cache=$(kernel_target_cache "$target") || return 1
  python=$(kernel_python_tree "$target") || return 1
  staging=$(mktemp -d)
  mkdir -p "$staging/bin" "$staging/usr"
  cp "$cache/busybox" "$staging/bin/busybox" &&
    cp "$init" "$staging/init" && chmod 755 "$staging/init" &&
    cp -a "$python/usr/." "$staging/usr/" &&
    ln -s usr/lib "$staging/lib" && ln -s usr/lib64 "$staging/lib64"
  status=$?
  for tree in "$@"; do
    [ $status -eq 0 ] || break
    cp -a "$tree/." "$staging/" || status=$?
  done
  if [ $status -eq 0 ]; then
    chmod 755 "$staging" &&
      (cd "$staging" && find . | cpio -o -H newc --quiet | gzip -1) >"$archive.part"
    status=$?
  fi
  rm -rf "$staging"
  [ $status -eq 0 ] && mv "$archive.part" "$archive"
}
