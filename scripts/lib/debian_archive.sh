# SPDX-License-Identifier: MIT
# Private apt configurations for fetching Debian packages that this machine
# does not install: another architecture's kernel and tools, or another
# suite's. Each lives in build/apt/<name>/ with its own sources list, lists,
# cache and an empty dpkg status, so the machine's apt sources and dpkg
# architectures stay as they are, and none of it needs root.
# Source it after project.sh.
#
#   archive_sources SUITE...           print sources.list lines for SUITEs
#   archive_setup NAME ARCH SUITE...   write the configuration (idempotent)
#   archive_update NAME [--force]      fetch its lists when missing or old
#   archive_apt NAME apt-get|apt-cache ARGS...
#   archive_download NAME DIR PKG...   download .deb files into DIR
#   archive_unpack DEB DIR             unpack a .deb's files into DIR

_archive_dir() { echo "$ROOT/build/apt/$1"; }

# The mirror this machine already uses for SUITE's family: security suites
# come from the security archive, the others from the main one. Read from
# the machine's own apt configuration, so no mirror is named here.
_archive_mirror() {
  local suite=$1 pattern='^[a-z]+$'
  [[ $suite == *-security ]] && pattern='^[a-z]+-security$'
  # shellcheck disable=SC2016 # apt's own placeholders, not the shell's
  apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 2>/dev/null | sort -u |
    while read -r uri release; do
      [[ $release =~ $pattern ]] && { echo "${uri%/}"; break; }
    done
}

# The lines name the machine's own mirrors, so they serve a root made by
# mmdebstrap as well.
archive_sources() {
  local suite mirror
  for suite in "$@"; do
    mirror=$(_archive_mirror "$suite")
    [ -n "$mirror" ] || { echo "no Debian mirror in this machine's apt configuration" >&2; return 1; }
    printf 'deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s %s main\n' \
      "$mirror" "$suite"
  done
}

archive_setup() {
  mkdir -p "$(_archive_dir "$1")"
  _archive_locked "$1" _archive_setup "$@"
}

# Reading the machine's configuration takes a second or so a suite, so a
# configuration set up alike with lists younger than a day is taken as it is.
_archive_setup() {
  local name=$1 arch=$2 dir
  shift 2
  dir=$(_archive_dir "$name")
  if [ "$(cat "$dir/setup" 2>/dev/null)" = "$arch $*" ] && _archive_fresh "$dir"; then
    return 0
  fi
  mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/sources.list.d" "$dir/preferences.d"
  : >"$dir/status"
  archive_sources "$@" >"$dir/sources.list.new" || return 1
  cat >"$dir/apt.conf.new" <<EOF
APT::Architecture "$arch";
APT::Architectures { "$arch"; };
Dir::Etc::SourceList "$dir/sources.list";
Dir::Etc::SourceParts "$dir/sources.list.d";
Dir::Etc::PreferencesParts "$dir/preferences.d";
Dir::State::Lists "$dir/lists";
Dir::State::status "$dir/status";
Dir::Cache "$dir/cache";
Acquire::Languages "none";
Debug::NoLocking "true";
EOF
  # A changed configuration makes the old lists stale.
  if ! cmp -s "$dir/sources.list.new" "$dir/sources.list" ||
    ! cmp -s "$dir/apt.conf.new" "$dir/apt.conf"; then
    mv "$dir/sources.list.new" "$dir/sources.list"
    mv "$dir/apt.conf.new" "$dir/apt.conf"
    rm -f "$dir/updated"
  else
    rm -f "$dir/sources.list.new" "$dir/apt.conf.new"
  fi
  echo "$arch $*" >"$dir/setup"
}

_archive_fresh() {
  [ -e "$1/updated" ] && [ -z "$(find "$1/updated" -mmin +1440)" ]
}

# As root apt would hand downloads to its _apt user, who may not enter
# build/; the files here are this user's anyway. Machines that turn apt's
# package cache off (container images do) would have every look-up read
# the lists anew, about 1.5 s; the command line outranks their setting.
archive_apt() {
  local name=$1 program=$2
  shift 2
  local options=(-o Dir::Cache::pkgcache=pkgcache.bin -o Dir::Cache::srcpkgcache=srcpkgcache.bin)
  [ "$(id -u)" -eq 0 ] && options+=(-o APT::Sandbox::User=root)
  APT_CONFIG=$(_archive_dir "$name")/apt.conf "$program" "${options[@]}" "$@"
}

# Configurations are shared by parallel test runs, and apt's own locking is
# off (it would need root), so whatever writes lists or downloads holds this.
_archive_locked() {
  local name=$1
  shift
  (
    flock 9
    "$@"
  ) 9>"$(_archive_dir "$name")/lock"
}

# Lists are fetched when they are missing or more than a day old; with
# --force (a package the lists name has left the archive) in any case.
archive_update() {
  _archive_locked "$1" _archive_update "$@"
}

_archive_update() {
  local name=$1 dir
  dir=$(_archive_dir "$name")
  if [ "${2:-}" != --force ] && _archive_fresh "$dir"; then
    return 0
  fi
  echo "fetching package lists: $name"
  archive_apt "$name" apt-get update -qq || return 1
  touch "$dir/updated"
}

archive_download() {
  local name=$1 dest=$2
  shift 2
  mkdir -p "$dest"
  _archive_locked "$name" _archive_download_into "$name" "$dest" "$@"
}

_archive_download_into() {
  local name=$1 dest=$2
  shift 2
  (cd "$dest" && archive_apt "$name" apt-get download -qq "$@")
}

archive_unpack() {
  local deb=$1 dest=$2
  mkdir -p "$dest"
  dpkg-deb -x "$deb" "$dest"
}
