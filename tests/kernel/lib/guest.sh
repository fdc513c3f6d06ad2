# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# One guest run, the steps every kernel test shares: the target's packages,
# its kernel fetched, the module built, an initramfs packed around
# tests/kernel/init, the boot, the verdict on the console and, when it
# fails, the console shown. What differs between the tests is what they
# hand it:
#
#   kernel_guest_run TARGET PREFIX PROGRAM VERDICT [OPTION...] [-- QEMU_ARG...]
#
#   TARGET    a row of tests/kernel/targets.tsv
#   PREFIX    where its files are kept: PREFIXmodule/, PREFIXinitramfs.cpio.gz
#             and PREFIXconsole.log ($(kernel_target_cache TARGET)/udev- for
#             build/kernel-cache/TARGET/udev-console.log ...)
#   PROGRAM   the static guest program, put in / and run by the init
#   VERDICT   the tag of its verdict line: the run passes only on
#             "VERDICT: PASS...", the program's status 0, no kernel fault and
#             a guest that powers off in time
#   --file FILE             one more file for the initramfs's /
#   --args WORD[,WORD...]   PROGRAM's arguments
#   --before FILE, --after FILE
#                           programs the guest runs before and after PROGRAM
#                           (also put in /)
#   --module-source FOLDER  the Kbuild module to build and load; by default
#                           the simulated chip, tests/kernel/module
#   --package NAME          a Debian package the test needs besides the target's
#   --parameters TEXT       more of the kernel's command line
#   --timeout SECONDS       the bound on one boot (BOARDKIT_KERNEL_BOOT_TIMEOUT,
#                           else 120)
#   --boots N               boots at most, when the after-boot hook asks again
#   --record FOLDER         the folder in memory that QEMU writes into during
#                           the boot (the console there, moved to its place
#                           after); by default one of its own
#   --what TEXT             said of the boot on the "booting" line
#   QEMU_ARGs               after --, for the boot (not for kernel_target_boot's
#                           other calls)
#
# and the hooks, names of shell functions of the caller:
#   --prepare FUNCTION      after the kernel is fetched, before the module is
#                           built (fetch what the module or the initramfs needs)
#   --pack FUNCTION         makes the initramfs instead of
#                           kernel_target_pack_initramfs, with its arguments:
#                           TARGET ARCHIVE INIT FILE...
#   --before-boot FUNCTION  once the initramfs is made
#   --after-boot FUNCTION   after each boot, given the console: status 0 when
#                           what it checks passed, 3 to boot again (up to
#                           --boots), anything else a failure
#
# The hooks run inside kernel_guest_run, whose local variables (target,
# prefix, program, files, record...) hide the caller's of the same names:
# a hook keeps its own state in names of its own. A failing step stops the
# caller (set -e); the status is 0 only when the guest passed. Source it
# after kernel.sh.

kernel_guest_run() {
  local target=$1 prefix=$2 program=$3 verdict=$4
  shift 4
  local files=() args='' before='' after='' module_source=$ROOT/tests/kernel/module
  local packages=() parameters='' timeout=${BOARDKIT_KERNEL_BOOT_TIMEOUT:-120} boots=1 record=''
  local what='' prepare='' pack=kernel_target_pack_initramfs before_boot='' after_boot=''
  local qemu_args=()
  while [ $# -gt 0 ]; do
    case $1 in
      --file) files+=("$2") ;;
      --args) args=$2 ;;
      --before) before=$2 files+=("$2") ;;
      --after) after=$2 files+=("$2") ;;
      --module-source) module_source=$2 ;;
      --package) packages+=("$2") ;;
      --parameters) parameters=$2 ;;
      --timeout) timeout=$2 ;;
      --boots) boots=$2 ;;
      --record) record=$2 ;;
      --what) what=$2 ;;
      --prepare) prepare=$2 ;;
      --pack) pack=$2 ;;
      --before-boot) before_boot=$2 ;;
      --after-boot) after_boot=$2 ;;
      --) shift; qemu_args=("$@"); break ;;
      *) echo "kernel_guest_run: unknown option $1" >&2; return 2 ;;
    esac
    shift 2
  done

  mapfile -t -O ${#packages[@]} packages < <(kernel_target_packages "$target")
  require_packages "${packages[@]}" || return 1
  kernel_target_fetch "$target" || return 1
  local release
  release=$(kernel_target_release "$target") || return 1
  if [ -n "$prepare" ]; then "$prepare" || return 1; fi

  local modules=()
  kernel_target_build_module "$target" "$module_source" "${prefix}module" || return 1
  modules=("${prefix}module"/*.ko)
  [ ${#modules[@]} -eq 1 ] || { echo "not one module in ${prefix}module" >&2; return 1; }
  local command_line
  command_line="guest_module=$(basename "${modules[0]}") guest_program=$(basename "$program")"
  command_line+=" guest_verdict=$verdict${args:+ guest_args=$args}"
  command_line+="${before:+ guest_before=$(basename "$before")}${after:+ guest_after=$(basename "$after")}"
  "$pack" "$target" "${prefix}initramfs.cpio.gz" "$ROOT/tests/kernel/init" "${modules[0]}" \
    "$program" "${files[@]}" || return 1
  if [ -n "$before_boot" ]; then "$before_boot" || return 1; fi

  # QEMU writes the console from the guest's CPU thread, a line at a time,
  # and a write to a disk busy with other work holds the guest up: the
  # record goes to memory (tmpfs) first.
  local own_record=false
  if [ -z "$record" ]; then
    own_record=true
    if [ -d /dev/shm ] && [ -w /dev/shm ]; then
      record=$(mktemp -d /dev/shm/boardkit-guest.XXXXXX)
    else
      record=$(mktemp -d)
    fi
  fi
  local console=${prefix}console.log boot status
  for ((boot = 1; boot <= boots; boot++)); do
    status=0
    _kernel_guest_boot_once || status=$?
    if [ "$status" -ne 3 ] || [ "$boot" -ge "$boots" ]; then break; fi
    echo "boot $boot of $boots asks for another"
  done
  ! $own_record || rm -rf "$record"
  if [ "$status" -ne 0 ]; then
    echo "--- guest console ($console)"
    cat "$console"
    return 1
  fi
}

# One boot of kernel_guest_run, in its variables: 0 passed, 3 boot again,
# else failed.
_kernel_guest_boot_once() {
  local qemu_status=0 judged=0 checked=0
  echo "booting $release ($target)${what:+ $what} under QEMU (TCG)"
  kernel_target_boot "$target" "${prefix}initramfs.cpio.gz" "$record/console.log" "$timeout" \
    "$command_line${parameters:+ $parameters}" "${qemu_args[@]}" || qemu_status=$?
  rm -f "$console"
  mv "$record/console.log" "$console" || return 1
  if [ "$qemu_status" -eq 124 ]; then
    echo "the guest did not power off within ${timeout} s" >&2
  fi
  kernel_console_judge "$console" "$verdict" || judged=1
  if [ -n "$after_boot" ]; then "$after_boot" "$console" || checked=$?; fi
  [ "$judged" -eq 0 ] && [ "$qemu_status" -eq 0 ] || return 1
  return "$checked"
}
