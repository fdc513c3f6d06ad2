# SPDX-License-Identifier: MIT
# Builds the Debian packages with scripts/package and checks them: lintian
# over all of them (no errors); the files, fields and machine code of each; the
# amd64 pair installed with apt into a clean bookworm root made by
# mmdebstrap, where lighttpd with Debian's CGI setting serves tintpage on a
# loopback port and examples/ builds against libdutyport-dev through
# find_package and through pkg-config; then dutyport, with udev beside it,
# for its pwm group and for udev reading its rule.
#
# The root's tarball is kept in build/package-cache/ and made again after a
# week. Commands run in the root in a mount and PID namespace of their own
# (unshare), so its /proc and every process started in it are gone when the
# command ends, whatever happens to this script.
set -eu
source "$(dirname "$0")/../lib/common.sh"
source "$(dirname "$0")/../lib/probe.sh"
source "$(dirname "$0")/../lib/archive.sh"

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: the package suite needs root, to make a Debian root and chroot into it"
  exit 77
fi
ensure_packages mmdebstrap lintian dpkg-dev file binutils curl procps

version=$(project_version)
packages=$ROOT/build/packages
cache=$ROOT/build/package-cache
suites=(bookworm bookworm-updates bookworm-security)
# The tools that build examples/ are part of the cached root; what the
# packages bring with them and lighttpd come from apt in every run.
bootstrap=(mmdebstrap --quiet --variant=apt --include="cmake g++ make pkgconf"
  --skip=cleanup/apt/lists bookworm)

# Debian's settings, but on loopback and a port of its own, and without
# the IPv6 listener, which would take that port on every address.
configure_lighttpd() {
  local conf=$root/etc/lighttpd/lighttpd.conf
  sed -i -e "s/^server\.port *=.*/server.port = $1\nserver.bind = \"127.0.0.1\"/" \
    -e '/use-ipv6\.pl/d' "$conf"
  grep -q "^server.port = $1$" "$conf"
}

start_server() {
  local port=$1
  in_root lighttpd -tt -f /etc/lighttpd/lighttpd.conf || return 1
  "${root_command[@]}" lighttpd -D -f /etc/lighttpd/lighttpd.conf &
  server_pid=$!
  for _ in $(seq 50); do
    listening "$port" && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "  lighttpd did not start on port $port"
  return 1
}

# stop_server: unshare passes no signal on, so SIGTERM goes to its child,
# lighttpd, the first process of the namespace: when it ends, so does
# every process left in the namespace, and unshare with it. SIGKILL if it
# takes more than 5 s.
stop_server() {
  [ -n "$server_pid" ] || return 0
  local pid=$server_pid child
  server_pid=''
  child=$(pgrep -P "$pid" || true)
  [ -z "$child" ] || kill -TERM "$child" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -z "$child" ] || kill -KILL "$child" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

server_gone() {
  ! listening "$1"
}

# expect_page URL_PATH BODY WANT_FILE: a POST of BODY (or a GET without one)
# answers 200, text/html and the bytes of WANT_FILE.
expect_page() {
  local url=http://127.0.0.1:$port$1 body=$2 want=$3 head
  if [ -n "$body" ]; then
    head=$(printf '%s' "$body" | curl -sS -o "$work/got" -w '%{http_code} %{content_type}' \
      --data-binary @- "$url") || return 1
  else
    head=$(curl -sS -o "$work/got" -w '%{http_code} %{content_type}' "$url") || return 1
  fi
  if [ "$head" != "200 text/html" ] || ! cmp -s "$want" "$work/got"; then
    echo "  status and type: $head (want 200 text/html)"
    diff "$want" "$work/got" | head -20 | sed 's/^/  /'
    return 1
  fi
}

# page COLOUR ECHO: the whole page for a colour and an echoed body.
page() {
  printf '<html>\n<head>\n<title>CGI Output</title>\n</head>\n<body bgcolor="%s"><h1> Hello world! </h1><h2>%s</h2></body></html>\n' \
    "$1" "$2"
}

work=$(mktemp -d "${TMPDIR:-/tmp}/boardkit-package.XXXXXX")
root=$work/root
server_pid=''
cleanup() {
  stop_server
  # Nothing is mounted in the root outside its namespaces; should that ever
  # change, --one-file-system keeps rm out of the mounted tree.
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/../lib/checks.sh"

# in_root COMMAND...: runs COMMAND in the root with a clean environment.
# Run in the background straight from root_command, so that $! is unshare.
root_command=(unshare --mount --pid --fork --kill-child --mount-proc="$root/proc"
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root
  LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive)
in_root() {
  "${root_command[@]}" "$@"
}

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
      printf '%s\n' ./usr/include/dutyport/Dutyport.h ./usr/include/dutyport/file_util.h \
        "$lib/libdutyport.a" "$lib/libfile_util.a" "$lib/pkgconfig/dutyport.pc" \
        "$lib"/cmake/Dutyport/Dutyport{Config,ConfigVersion,Targets,Targets-release}.cmake ;;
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
# build machine's -cross copies of them.
expect_depends() {
  local deb=$1 depends
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "  Depends: $depends"
  [[ $depends == *"libc6 (>= "* && $depends != *-cross* && $depends != *:* ]]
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
  for package in tintpage libdutyport-dev; do
    deb=$packages/${package}_${version}_$arch.deb
    check "$package $arch: architecture" expect_field "$deb" Architecture "$arch"
    check "$package $arch: version" expect_field "$deb" Version "$version"
    check "$package $arch: files" expect_files "$deb" "$package" "$triplet"
    check "$package $arch: machine code" expect_machine "$deb" "${arch_table[i + 2]}" "${arch_table[i + 3]}"
  done
  check "tintpage $arch: depends" expect_depends "$packages/tintpage_${version}_$arch.deb"
  deb=$packages/libdutyport-dev_${version}_$arch.deb
  check "libdutyport-dev $arch: multi-arch" expect_field "$deb" Multi-Arch same
  dev_packages+=("$deb")
done
check "libdutyport-dev: shared files identical" expect_shared_files_identical "${dev_packages[@]}"

echo "--- lintian"
check "lintian: no errors" lintian --fail-on error "$packages"/*_"$version"_*.deb

# --- a clean root

tarball=$cache/bookworm-amd64.tar
mkdir -p "$cache"
# Made again when its recipe changed or after a week.
if [ ! -e "$tarball" ] || [ "$(cat "$tarball.recipe" 2>/dev/null)" != "${bootstrap[*]}" ] ||
  [ -n "$(find "$tarball" -mtime +7)" ]; then
  echo "--- making the bookworm root (mmdebstrap)"
  archive_sources "${suites[@]}" >"$work/sources.list"
  "${bootstrap[@]}" "$cache/bookworm-amd64.new.tar" "$work/sources.list"
  mv "$cache/bookworm-amd64.new.tar" "$tarball"
  echo "${bootstrap[*]}" >"$tarball.recipe"
fi
mkdir "$root"
tar -C "$root" -xf "$tarball"
# Installing lighttpd must not start it: in a chroot it would take port 80
# of the build machine.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"

echo "--- installing the amd64 packages and lighttpd"
mkdir "$root/packages"
cp "$packages"/{tintpage,libdutyport-dev}_"${version}"_amd64.deb "$root/packages/"
in_root apt-get -qq update
# No pseudo-terminal for dpkg's output: the root has no /dev/pts.
in_root apt-get -qq -o Dpkg::Use-Pty=0 install --no-install-recommends \
  "/packages/tintpage_${version}_amd64.deb" "/packages/libdutyport-dev_${version}_amd64.deb" \
  lighttpd >/dev/null
check "tintpage and libdutyport-dev installed" in_root dpkg-query -W tintpage libdutyport-dev

echo "--- tintpage behind lighttpd"
check "CGI enabled with lighty-enable-mod" in_root lighty-enable-mod cgi
port=$(free_port)
# Started only when bound to loopback: Debian's own settings listen on
# port 80 of every address.
configured=false
check "lighttpd on loopback port $port" configure_lighttpd "$port" && configured=true
# The form page is served as the README tells.
ln -s /usr/share/tintpage/index.html "$root/var/www/html/tintpage.html"
if $configured && start_server "$port"; then
  pass "lighttpd started"
  page teal color=teal >"$work/teal"
  check "post color=teal" expect_page /cgi-bin/tintpage color=teal "$work/teal"
  page 'red&amp;note=&lt;b&gt;&quot;it' "color=red&amp;note=&lt;b&gt;&quot;it's&quot;&lt;/b&gt;" \
    >"$work/markup"
  check "post of markup" expect_page /cgi-bin/tintpage "color=red&note=<b>\"it's\"</b>" "$work/markup"
  check "the form page" expect_page /tintpage.html '' "$ROOT/www/index.html"
else
  fail "lighttpd started"
fi
stop_server
check "lighttpd stopped, its port closed" server_gone "$port"

# --- examples/ against the installed libdutyport-dev

echo "--- examples against libdutyport-dev"
cp -R "$ROOT/examples" "$root/examples"
build_with_cmake() {
  in_root cmake -S /examples -B /build/find_package >/dev/null &&
    in_root cmake --build /build/find_package >/dev/null
}
build_with_pkg_config() {
  # shellcheck disable=SC2016 # expanded by the root's shell
  in_root sh -c 'g++ -std=c++17 -Wall -Wextra -Werror /examples/servo.cpp \
    $(pkg-config --cflags --libs dutyport) -o /build/pkg_config_servo'
}
if build_with_cmake; then
  pass "host program built through find_package"
  check "find_package build runs" expect_probe in_root /build/find_package/servo
else
  fail "host program built through find_package"
fi
if build_with_pkg_config; then
  pass "host program built through pkg-config"
  check "pkg-config build runs" expect_probe in_root /build/pkg_config_servo
else
  fail "host program built through pkg-config"
fi

# --- the runtime package: the pwm group and its udev rule

echo "--- dutyport: the pwm group and its udev rule"
# The rule file where bookworm's udev and dh_installudev put them, as in the tree.
expect_rule_of_tree() {
  dpkg-deb --fsys-tarfile "$1" | tar -xO ./lib/udev/rules.d/60-dutyport.rules |
    cmp -s - "$ROOT/udev/60-dutyport.rules"
}
for arch in amd64 armhf arm64; do
  deb=$packages/dutyport_${version}_$arch.deb
  check "dutyport $arch: architecture" expect_field "$deb" Architecture "$arch"
  check "dutyport $arch: the tree's rule in /lib/udev/rules.d" expect_rule_of_tree "$deb"
done
cp "$packages/dutyport_${version}_amd64.deb" "$root/packages/"
# udev comes along only to read the rule: the package does not need it.
in_root apt-get -qq -o Dpkg::Use-Pty=0 install --no-install-recommends \
  "/packages/dutyport_${version}_amd64.deb" udev >/dev/null
check "dutyport installed" in_root dpkg-query -W dutyport

# adduser's system groups are those below 1000.
expect_system_group() {
  local gid
  gid=$(in_root getent group "$1" | cut -d: -f3)
  echo "  group $1: ${gid:-none}"
  [ -n "$gid" ] && [ "$gid" -lt 1000 ]
}
check "dutyport: the system group pwm" expect_system_group pwm
check "dutyport: the rule where udev reads it" test -f "$root/lib/udev/rules.d/60-dutyport.rules"

# udevadm verify came after bookworm's udev, so `udevadm test` reads every
# rule file for a device that every machine has (the root's own sysfs, in
# the namespace only); it complains of a bad rule on a line that names the
# file, and runs none of the rule's programs.
udevadm_reads_the_rule() {
  local output
  # shellcheck disable=SC2016 # expanded by the namespace's shell
  output=$(unshare --mount --pid --fork --kill-child --mount-proc="$root/proc" sh -c '
    mount -t sysfs sysfs "$1/sys" &&
      exec chroot "$1" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
        udevadm test --action=add /devices/virtual/mem/null' sh "$root" 2>&1) || {
    echo "$output" | tail -5 | sed 's/^/  /'
    return 1
  }
  echo "$output" | grep -q '^Reading rules file: .*/60-dutyport\.rules$' || {
    echo "  udevadm test did not read 60-dutyport.rules"
    return 1
  }
  ! echo "$output" | grep '60-dutyport\.rules:' | sed 's/^/  /' | grep .
}
check "dutyport: udevadm test reads the rule without complaint" udevadm_reads_the_rule
purge_keeps_group() {
  in_root apt-get -qq -o Dpkg::Use-Pty=0 purge dutyport >/dev/null &&
    in_root getent group pwm >/dev/null
}
check "dutyport: purged, the group stays" purge_keeps_group

checks_summary package
