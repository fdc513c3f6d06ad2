# SPDX-License-Identifier: MIT
# Runs a command where the kernel hands one foreign architecture's programs
# to qemu user-mode emulation, without touching the machine's binfmt_misc:
# a user namespace of its own (since Linux 6.7 each user namespace may mount
# a binfmt_misc instance of its own) with a mount namespace, in which
# Debian's qemu-user-static handler is registered with the F flag, so that
# the emulator works inside a chroot too. Root inside is root outside: the
# namespace maps the first 65536 users and groups onto themselves, which
# root may do without /etc/subuid.
#
#   in_binfmt_namespace QEMU_ARCH COMMAND...   QEMU_ARCH as in qemu-aarch64, qemu-arm

in_binfmt_namespace() {
  local handler=/usr/lib/binfmt.d/qemu-$1.conf gate child status=0
  shift
  [ -r "$handler" ] || { echo "no $handler (package qemu-user-static)" >&2; return 1; }
  gate=$(mktemp -d)
  # The child waits at the gate until its users are mapped.
  # shellcheck disable=SC2016 # expanded by the child's shell
  unshare --user --mount --propagation private bash -c '
    echo $$ >"$1/pid"
    until [ -e "$1/go" ]; do sleep 0.05; done
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc || exit 1
    cat "$2" >/proc/sys/fs/binfmt_misc/register || exit 1
    shift 2
    exec "$@"' in_binfmt_namespace "$gate" "$handler" "$@" &
  child=$!
  until [ -s "$gate/pid" ] || ! kill -0 "$child" 2>/dev/null; do sleep 0.05; done
  if [ -s "$gate/pid" ] && echo "0 0 65536" >"/proc/$(cat "$gate/pid")/uid_map" &&
    echo "0 0 65536" >"/proc/$(cat "$gate/pid")/gid_map"; then
    touch "$gate/go"
  else
    echo "cannot map the users of the namespace" >&2
    kill "$child" 2>/dev/null || true
  fi
  wait "$child" || status=$?
  rm -rf "$gate"
  return "$status"
}
