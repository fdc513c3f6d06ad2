# SPDX-License-Identifier: MIT
# Reads cmake/architectures.tsv, the one table of the architectures the
# project builds for, which the toolchain files read as well.
architectures_table=$(dirname "${BASH_SOURCE[0]}")/../../cmake/architectures.tsv

# architecture_field ARCH FIELD: prints FIELD (triplet, processor, qemu,
# toolchain or file_words) of the Debian architecture ARCH; fails for an
# architecture not in the table. The toolchain is empty for the build
# machine's own, and file_words comes one word a line.
architecture_field() {
  local arch=$1 field=$2 name triplet processor qemu toolchain file_words
  while IFS=$'\t' read -r name triplet processor qemu toolchain file_words; do
    [ "$name" = "$arch" ] || continue
    case $field in
      triplet) echo "$triplet" ;;
      processor) echo "$processor" ;;
      qemu) [ "$qemu" = - ] || echo "$qemu" ;;
      toolchain) [ "$toolchain" = - ] || echo "$toolchain" ;;
      file_words) tr ';' '\n' <<<"$file_words" ;;
      *) echo "architecture_field: no field $field" >&2; return 2 ;;
    esac
    return 0
  done < <(grep -v '^#' "$architectures_table")
  return 1
}

# architecture_native: the build machine's own architecture, the table's
# row without a toolchain file.
architecture_native() {
  grep -v '^#' "$architectures_table" | awk -F'\t' '$5 == "-" { print $1; exit }'
}

# architecture_names: the Debian architectures of the table, one a line.
architecture_names() {
  grep -v '^#' "$architectures_table" | cut -f1
}

# architecture_compiler_package ARCH NAME: the Debian package of compiler
# NAME (g++, gcc-12...) that builds for ARCH: NAME itself for the build
# machine's own, NAME-TRIPLET for a cross compiler.
architecture_compiler_package() {
  local toolchain
  toolchain=$(architecture_field "$1" toolchain) || return 1
  if [ -z "$toolchain" ]; then
    echo "$2"
  else
    echo "$2-$(architecture_field "$1" triplet)"
  fi
}

# architecture_cross_compile ARCH: the prefix of ARCH's cross compiler's
# programs (the kernel's CROSS_COMPILE), empty for the build machine's own.
architecture_cross_compile() {
  local toolchain
  toolchain=$(architecture_field "$1" toolchain) || return 1
  [ -z "$toolchain" ] || echo "$(architecture_field "$1" triplet)-"
}
