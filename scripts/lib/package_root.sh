# SPDX-License-Identifier: MIT
# The package suite's checks in a clean bookworm root of one architecture:
#   bash scripts/lib/package_root.sh ARCH
# ARCH's packages from build/packages/ installed with apt into a root made by
# mmdebstrap for ARCH, where the dutyport command runs, lighttpd with
# Debian's CGI setting serves tintpage on a loopback port and examples/
# builds against libdutyport-dev through find_package and through
# pkg-config. An ARM root runs under qemu user-mode emulation, so this runs
# where binfmt_misc hands ARM programs to qemu (binfmt_namespace.sh).
#
# Run it in a mount namespace of its own: it binds the machine's device files
# into the root. The root's tarball is kept in build/package-cache/ and made
# again after a week. Commands run in the root in a mount and PID namespace of their own
# (unshare), so its /proc and every process started in it are gone when the
# command ends, whatever happens to this script.
set -eu
source "$(dirname "$0")/project.sh"
source "$(dirname "$0")/example_checks.sh"
source "$(dirname "$0")/debian_archive.sh"
source "$(dirname "$0")/loopback.sh"
source "$(dirname "$0")/page.sh"

arch=$1
version=$(project_version)
packages=$ROOT/build/packages
cache=$ROOT/build/package-cache
suites=(bookworm bookworm-updates bookworm-security)
# The tools that build examples/, and the interpreter of python3-dutyport
# (whose installation byte-compiles the standard library, slow under qemu),
# are part of the cached root; what the
# packages bring with them and lighttpd come from apt in every run.
bootstrap=(mmdebstrap --quiet --architectures="$arch" --variant=apt
  --include="cmake g++ make pkgconf python3" --skip=cleanup/apt/lists bookworm)


# Debian's settings, but on loopback and a port of its own, and without
# the IPv6 listener, which would take that port on every address.
configure_lighttpd() {
  local conf=$root/etc/lighttpd/lighttpd.conf
  sed -i -e "s/^server\.port *=.*/server.port = $1\nserver.bind = \"127.0.0.1\"/" \
    -e '/use-ipv6\.pl/d' "$conf"
  grep -q "^server.port = $1$" "$conf"
}

# listening_or_gone PORT PID: the server listens, or its process ended.
listening_or_gone() {
  listening "$1" || process_gone "$2"
}

start_server() {
  local port=$1
  in_root lighttpd -tt -f /etc/lighttpd/lighttpd.conf || return 1
  "${root_command[@]}" lighttpd -D -f /etc/lighttpd/lighttpd.conf &
  server_pid=$!
  wait_until 50 listening_or_gone "$port" "$server_pid" && listening "$port" && return 0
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
  [ -z "$child" ] || stop_within 50 "$child" || true
  wait "$pid" 2>/dev/null || true
}

server_gone() {
  ! listening "$1"
}

# expect_page URL_PATH BODY WANT_FILE: a POST of BODY (or a GET without one)
# answers 200, text/html and the bytes of WANT_FILE.
expect_page() {
  local options=()
  [ -z "$2" ] || options=(--data-binary @-)
  printf '%s' "$2" | page_answers "$3" "$work/got" "http://127.0.0.1:$port$1" "${options[@]}"
}

work=$(mktemp -d "${TMPDIR:-/tmp}/boardkit-package-root.XXXXXX")
root=$work/root
server_pid=''
devices=(null zero full random urandom tty)
cleanup() {
  stop_server
  local node
  for node in "${devices[@]}"; do
    umount "$root/dev/$node" 2>/dev/null || true
  done
  # --one-file-system keeps rm out of anything still mounted in the root.
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/checks.sh"

# in_root COMMAND...: runs COMMAND in the root with a clean environment.
# Run in the background straight from root_command, so that $! is unshare.
root_command=(unshare --mount --pid --fork --kill-child --mount-proc="$root/proc"
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root
  LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive)
in_root() {
  "${root_command[@]}" "$@"
}


# --- a clean root

tarball=$cache/bookworm-$arch.tar
mkdir -p "$cache"
# Made again when its recipe changed or after a week.
if [ ! -e "$tarball" ] || [ "$(cat "$tarball.recipe" 2>/dev/null)" != "${bootstrap[*]}" ] ||
  [ -n "$(find "$tarball" -mtime +7)" ]; then
  echo "--- making the bookworm root of $arch (mmdebstrap)"
  archive_sources "${suites[@]}" >"$work/sources.list"
  "${bootstrap[@]}" "$cache/bookworm-$arch.new.tar" "$work/sources.list"
  mv "$cache/bookworm-$arch.new.tar" "$tarball"
  echo "${bootstrap[*]}" >"$tarball.recipe"
fi
mkdir "$root"
# The device files come from the machine, bound in: a user namespace, where
# the ARM roots run, may not make device nodes. The rest of /dev (fd, the
# links of the standard streams) comes from the tarball.
tar -C "$root" "${devices[@]/#/--exclude=./dev/}" --exclude=./dev/console --exclude=./dev/ptmx \
  -xf "$tarball"
for node in "${devices[@]}"; do
  : >"$root/dev/$node"
  mount --bind "/dev/$node" "$root/dev/$node"
done
# Installing lighttpd must not start it: in a chroot it would take port 80
# of the build machine.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"

echo "--- installing the $arch packages and lighttpd"
mkdir "$root/packages"
cp "$packages"/{tintpage,libdutyport-dev,dutyport,python3-dutyport}_"${version}_$arch".deb \
  "$root/packages/"
in_root apt-get -qq update
# No pseudo-terminal for dpkg's output: the root has no /dev/pts.
in_root apt-get -qq -o Dpkg::Use-Pty=0 install --no-install-recommends \
  "/packages/tintpage_${version}_$arch.deb" "/packages/libdutyport-dev_${version}_$arch.deb" \
  "/packages/dutyport_${version}_$arch.deb" "/packages/python3-dutyport_${version}_$arch.deb" \
  lighttpd >/dev/null
check "tintpage, libdutyport-dev, dutyport and python3-dutyport installed" \
  in_root dpkg-query -W tintpage libdutyport-dev dutyport python3-dutyport

# --- the dutyport command in the root, which has no PWM class

echo "--- dutyport in the root"
source "$(dirname "$0")/dutyport_checks.sh"
check_dutyport_in_root "$version"

echo "--- python3-dutyport in the root"
# The module's tests of the tree against the installed package, in a
# stand-in /sys/class of their own: a tmpfs in a mount namespace that the
# chroot inherits, named as tests/python/stand_in.py looks for it.
python_stand_in_checks() {
  rm -rf "$root/python-tests"
  cp -R "$ROOT/tests/python" "$root/python-tests"
  mkdir -p "$root/sys/class"
  # shellcheck disable=SC2016 # expanded by the namespace's shell
  unshare --mount --pid --fork --kill-child --mount-proc="$root/proc" sh -c '
    mount -t tmpfs -o mode=0755 pwm-test "$1/sys/class" &&
      cd "$1/python-tests" &&
      exec chroot "$1" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 \
        PYTHONPATH=/python-tests PYTHONDONTWRITEBYTECODE=1 BOARDKIT_ROOT_OUTSIDE=1 \
        DUTYPORT_COMMAND=/usr/bin/dutyport \
        sh -c "cd /python-tests && python3 -m unittest test_module test_channel test_waveform"' \
    sh "$root" >"$work/python-tests.log" 2>&1 || { tail -20 "$work/python-tests.log"; return 1; }
  tail -3 "$work/python-tests.log" | sed 's/^/  /'
}
check "python3 imports dutyport, its version the package's" expect_output 0 "$version" \
  in_root python3 -c 'import dutyport; print(dutyport.__version__)'
check "python3-dutyport: the module's stand-in checks" python_stand_in_checks

echo "--- tintpage behind lighttpd"
check "CGI enabled with lighty-enable-mod" in_root lighty-enable-mod cgi
port=$(free_port)
# Started only when bound to loopback: Debian's own settings listen on
# port 80 of every address.
configured=false
check "lighttpd on loopback port $port" configure_lighttpd "$port" && configured=true
# The form page is served as docs/boards.md tells.
ln -s /usr/share/tintpage/index.html "$root/var/www/html/tintpage.html"
if $configured && start_server "$port"; then
  pass "lighttpd started"
  expected_page teal color=teal >"$work/teal"
  check "post color=teal" expect_page /cgi-bin/tintpage color=teal "$work/teal"
  expected_page 'red&amp;note=&lt;b&gt;&quot;it' "color=red&amp;note=&lt;b&gt;&quot;it's&quot;&lt;/b&gt;" \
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
# A sysfs mounts only in the user namespace's own network namespace, which
# the ARM roots, which need the machine's loopback, do not have.
if [ "$arch" = amd64 ]; then
  # udev comes along only to read the rule: the package does not need it.
  in_root apt-get -qq -o Dpkg::Use-Pty=0 install --no-install-recommends udev >/dev/null
  check "dutyport: udevadm test reads the rule without complaint" udevadm_reads_the_rule
fi
# A stand-in of what the rule gives the group on a board: a chip's export
# and unexport and an exported channel's four attributes (plain files in the
# root's /sys, which nothing mounts here), beside files left to root.
stand_in_pwm_class() {
  local chip=$root/sys/class/pwm/pwmchip0 file
  mkdir -p "$chip/pwm1"
  for file in export unexport npwm pwm1/{period,duty_cycle,enable,polarity,capture}; do
    : >"$chip/$file"
    chmod 0644 "$chip/$file"
  done
  in_root sh -c 'cd /sys/class/pwm/pwmchip0 &&
    chgrp pwm export unexport pwm1/period pwm1/duty_cycle pwm1/enable pwm1/polarity &&
    chmod g+w export unexport pwm1/period pwm1/duty_cycle pwm1/enable pwm1/polarity'
}
# Every file of the stand-in root's group (0) and 0644 again.
pwm_class_back_to_root() {
  local described
  described=$(cd "$root/sys/class/pwm/pwmchip0" && stat -c '%n %g %a' export unexport npwm pwm1/*)
  if grep -qv ' 0 644$' <<<"$described"; then
    grep -v ' 0 644$' <<<"$described" | sed 's/^/  /'
    return 1
  fi
}
purge_keeps_group() {
  in_root apt-get -qq -o Dpkg::Use-Pty=0 purge dutyport >/dev/null &&
    in_root getent group pwm >/dev/null
}
check "dutyport: a stand-in PWM class given to pwm" stand_in_pwm_class
check "dutyport: purged, the group stays" purge_keeps_group
# python3-dutyport goes with it, and the byte code its import made too.
check "python3-dutyport: gone with dutyport, its folder too" \
  test ! -e "$root/usr/lib/python3/dist-packages/dutyport"
check "dutyport: purged, what the rule gave pwm back to root" pwm_class_back_to_root

# A group pwm made by hand before the package, an ordinary one: the package
# takes it as it is.
ordinary_group_pwm() {
  in_root delgroup --quiet pwm && in_root addgroup --quiet pwm >/dev/null
}
installed_with_group_as_it_was() {
  local before after status
  before=$(in_root getent group pwm)
  in_root apt-get -qq -o Dpkg::Use-Pty=0 install --no-install-recommends \
    "/packages/dutyport_${version}_$arch.deb" >/dev/null 2>"$work/install-errors" || {
    sed 's/^/  /' "$work/install-errors"
  }
  # shellcheck disable=SC2016 # dpkg-query's own format
  status=$(in_root dpkg-query -W -f '${Status}' dutyport 2>/dev/null || true)
  after=$(in_root getent group pwm)
  echo "  group before: $before, after: $after; dutyport: $status"
  [ "$status" = "install ok installed" ] && [ "$after" = "$before" ]
}
if check "dutyport: an ordinary group pwm made beforehand" ordinary_group_pwm; then
  check "dutyport: installed beside an ordinary group pwm, which it uses" \
    installed_with_group_as_it_was
fi

checks_summary "package root $arch"
