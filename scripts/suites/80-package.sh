# SPDX-License-Identifier: MIT
# Builds the Debian packages with scripts/package and checks them: lintian
# over all twelve (no errors, and for dutyport and python3-dutyport no
# warnings); the files, fields
# and machine code of each; then, in a clean bookworm root of each
# architecture (scripts/lib/package_root.sh, the ARM ones under qemu
# user-mode emulation), that architecture's packages installed with apt:
# dutyport runs, python3 imports dutyport and runs the module's stand-in
# checks, lighttpd with Debian's CGI setting serves tintpage on a
# loopback port and examples/ builds against libdutyport-dev through
# find_package and through pkg-config; in the amd64 root, dutyport with
# udev beside it, for its pwm group and for udev reading its rule.
set -eu
source "$(dirname "$0")/../lib/project.sh"
source "$(dirname "$0")/../lib/example_checks.sh"
source "$(dirname "$0")/../lib/debian_archive.sh"

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: the package suite needs root, to make a Debian root and chroot into it"
  exit 77
fi
ensure_suite_packages package

version=$(project_version)
packages=$ROOT/build/packages
# The Python the packages were built for: the build machine's, as on every
# architecture of one Debian release.
read -r python_major python_minor < <(/usr/bin/python3 -c 'import sys; print(*sys.version_info[:2])')

work=$(mktemp -d "${TMPDIR:-/tmp}/boardkit-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/../lib/checks.sh"

# --- the packages themselves

echo "--- scripts/package"
"$ROOT/scripts/package"

# expected_files PACKAGE TRIPLET: the regular files PACKAGE must hold.
expected_files() {
  local doc=./usr/share/doc/$1
  case $1 in
    tintpage)
      printf '%s\n' ./usr/lib/cgi-bin/tintpage ./usr/share/tintpage/index.html ;;
    libdutyport-dev)
      local lib=./usr/lib/$2
      printf './usr/include/dutyport/%s\n' Dutyport.h Dutyport_Waveform.h Dutyport_Error.h \
        Dutyport_Class.h Dutyport_Set.h file_util.h
      printf '%s\n' ./usr/share/man/man3/Dutyport.3.gz \
        "$lib/libdutyport.a" "$lib/libfile_util.a" "$lib/pkgconfig/dutyport.pc" \
        "$lib"/cmake/Dutyport/Dutyport{Config,ConfigVersion,Targets,Targets-release}.cmake ;;
    dutyport)
      printf '%s\n' ./usr/bin/dutyport ./usr/share/man/man1/dutyport.1.gz \
        ./usr/share/bash-completion/completions/dutyport ./lib/udev/rules.d/60-dutyport.rules \
        ./lib/systemd/system/dutyport-apply@.service ./etc/dutyport.conf ;;
    python3-dutyport)
      local module=./usr/lib/python3/dist-packages/dutyport
      printf '%s\n' "$module"/{__init__.py,__init__.pyi,py.typed} \
        "$module/_dutyport.cpython-$python_major$python_minor-$2.so" ;;
  esac
  printf '%s\n' "$doc/changelog.gz" "$doc/copyright"
}

expect_files() {
  local deb=$1 package=$2 triplet=$3
  diff <(expected_files "$package" "$triplet" | sort) \
    <(dpkg-deb -c "$deb" | awk '$1 ~ /^-/ { print $NF }' | sort)
}

expect_field() {
  local deb=$1 field=$2 want=$3 got
  got=$(dpkg-deb -f "$deb" "$field")
  [ "$got" = "$want" ] || { echo "  $field: '$got', want '$want'"; return 1; }
}

# The Depends of a cross build must name the board's own packages, not the
# build machine's -cross copies of them, and give libstdc++6 a version as
# amd64's does.
expect_depends() {
  local deb=$1 depends
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "  Depends: $depends"
  [[ $depends == *"libc6 (>= "* && $depends != *-cross* && $depends != *:* ]] &&
    [[ $depends == *"libstdc++6 (>= "* && ! $depends =~ libstdc\+\+6(,|$) ]]
}

# The module is built for one Python version, and the group and rule come
# from dutyport.
expect_python_depends() {
  local depends
  depends=$(dpkg-deb -f "$1" Depends)
  local want="python3 (<< $python_major.$((python_minor + 1))), python3 (>= $python_major.$python_minor~)"
  [[ $depends == *"$want, dutyport (= $version)"* ]] || { echo "  Depends: $depends"; return 1; }
}

# expect_machine DEB WORDS...: every ELF file in DEB, the objects inside its
# static libraries included, is described by `file` with each of WORDS.
expect_machine() {
  local deb=$1 tree=$work/unpacked/${1##*/} path described word count=0
  shift
  mkdir -p "$tree"
  dpkg-deb -x "$deb" "$tree"
  while IFS= read -r -d '' path; do
    mkdir "$path.members"
    (cd "$path.members" && ar x "$path")
  done < <(find "$tree" -type f -name '*.a' -print0)
  while IFS= read -r -d '' path; do
    described=$(file -b "$path")
    [[ $described == ELF* ]] || continue
    count=$((count + 1))
    for word in "$@"; do
      [[ $described == *"$word"* ]] || { echo "  ${path#"$tree"}: $described"; return 1; }
    done
  done < <(find "$tree" -type f -print0)
  [ "$count" -gt 0 ] || { echo "  no ELF file in $deb"; return 1; }
}

# expect_conffiles DEB PATH...: dpkg keeps exactly these files as the
# administrator left them.
expect_conffiles() {
  local deb=$1 got
  shift
  got=$(dpkg-deb -I "$deb" conffiles 2>/dev/null)
  [ "$got" = "$(printf '%s\n' "$@")" ] || { echo "  conffiles: ${got:-none}"; return 1; }
}

# Multi-Arch: same lets the packages of several architectures be installed
# together only where the paths they share hold the same bytes.
expect_shared_files_identical() {
  local first='' deb sums
  for deb in "$@"; do
    sums=$(dpkg-deb -I "$deb" md5sums | grep -v ' usr/lib/')
    if [ -z "$first" ]; then
      first=$sums
    elif [ "$sums" != "$first" ]; then
      diff <(echo "$first") <(echo "$sums") | sed 's/^/  /'
      return 1
    fi
  done
}

# arch, multiarch triplet, then what `file` says of its machine code.
arch_table=(
  amd64 x86_64-linux-gnu 'ELF 64-bit' 'x86-64'
  armhf arm-linux-gnueabihf 'ELF 32-bit' 'ARM, EABI5'
  arm64 aarch64-linux-gnu 'ELF 64-bit' 'ARM aarch64'
)
dev_packages=()
for ((i = 0; i < ${#arch_table[@]}; i += 4)); do
  arch=${arch_table[i]} triplet=${arch_table[i + 1]}
  echo "--- $arch packages"
  for package in tintpage libdutyport-dev dutyport python3-dutyport; do
    deb=$packages/${package}_${version}_$arch.deb
    check "$package $arch: architecture" expect_field "$deb" Architecture "$arch"
    check "$package $arch: version" expect_field "$deb" Version "$version"
    check "$package $arch: files" expect_files "$deb" "$package" "$triplet"
    check "$package $arch: machine code" expect_machine "$deb" "${arch_table[i + 2]}" "${arch_table[i + 3]}"
  done
  check "tintpage $arch: depends" expect_depends "$packages/tintpage_${version}_$arch.deb"
  check "dutyport $arch: depends" expect_depends "$packages/dutyport_${version}_$arch.deb"
  check "dutyport $arch: /etc/dutyport.conf a conffile" expect_conffiles \
    "$packages/dutyport_${version}_$arch.deb" /etc/dutyport.conf
  deb=$packages/python3-dutyport_${version}_$arch.deb
  check "python3-dutyport $arch: depends" expect_depends "$deb"
  check "python3-dutyport $arch: depends on the Python it was built for, and dutyport" \
    expect_python_depends "$deb"
  deb=$packages/libdutyport-dev_${version}_$arch.deb
  check "libdutyport-dev $arch: multi-arch" expect_field "$deb" Multi-Arch same
  check "libdutyport-dev $arch: Dutyport_Waveform(3) a link to Dutyport(3)" \
    grep -q ' \./usr/share/man/man3/Dutyport_Waveform\.3\.gz -> Dutyport\.3\.gz$' \
    <(dpkg-deb -c "$deb")
  dev_packages+=("$deb")
done
check "libdutyport-dev: shared files identical" expect_shared_files_identical "${dev_packages[@]}"

echo "--- lintian"
check "lintian: no errors" lintian --fail-on error "$packages"/*_"$version"_*.deb
check "lintian: no warnings for dutyport" lintian --fail-on error,warning \
  "$packages"/dutyport_"$version"_*.deb
check "lintian: no warnings for python3-dutyport" lintian --fail-on error,warning \
  "$packages"/python3-dutyport_"$version"_*.deb

# --- the runtime package: the pwm group and its udev rule

echo "--- dutyport: the pwm group and its udev rule"
# The rule file where bookworm's udev and dh_installudev put them, as in the tree.
expect_rule_of_tree() {
  dpkg-deb --fsys-tarfile "$1" | tar -xO ./lib/udev/rules.d/60-dutyport.rules |
    cmp -s - "$ROOT/udev/60-dutyport.rules"
}
for arch in amd64 armhf arm64; do
  deb=$packages/dutyport_${version}_$arch.deb
  check "dutyport $arch: the tree's rule in /lib/udev/rules.d" expect_rule_of_tree "$deb"
done

# --- a clean root of each architecture (scripts/lib/package_root.sh); the
# ARM ones under qemu user-mode emulation, through a binfmt_misc of their own

source "$(dirname "$0")/../lib/binfmt_namespace.sh"
root_checks=$ROOT/scripts/lib/package_root.sh
check "amd64 root: the packages installed and at work" \
  unshare --mount --propagation private bash "$root_checks" amd64
check "arm64 root, under qemu: the packages installed and at work" \
  in_binfmt_namespace aarch64 bash "$root_checks" arm64
check "armhf root, under qemu: the packages installed and at work" \
  in_binfmt_namespace arm bash "$root_checks" armhf

checks_summary package
