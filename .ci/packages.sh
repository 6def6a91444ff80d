# What the build and the tests need from Debian 12, in one list that dev.sh
# and .ci/run share.  Sourced, not run.
brisk_packages=(
  g++ cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libmp3lame-dev libexpat1-dev libavcodec-dev libavutil-dev
  binutils ffmpeg flvmeta mediainfo
  clang libclang-rt-14-dev clang-format
  mate-backgrounds # photographs for the VP6 quality tests
)

# Installs the packages of the list that are missing, with apt-get (through
# sudo when not root).  When all are there it does nothing and asks no
# mirror, so a second run starts at once.
brisk_install_packages() {
  if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
    if ! command -v cmake >/dev/null || ! command -v ninja >/dev/null; then
      echo "brisk: no apt-get here; install the likes of these Debian packages yourself:" >&2
      echo "  ${brisk_packages[*]}" >&2
      return 1
    fi
    return 0
  fi
  local installed missing=() p
  # dpkg-query fails for the names it has never seen, which are missing too.
  installed=" $({ dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${brisk_packages[@]}" 2>/dev/null || true; } |
    awk '$1 == "ii" { printf "%s ", $2 }')"
  for p in "${brisk_packages[@]}"; do
    [[ $installed == *" $p "* ]] || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
  if [ "$(id -u)" != 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "brisk: these packages are missing and there is no sudo to install them; as root run" >&2
      echo "  apt-get install ${missing[*]}" >&2
      return 1
    fi
    apt=(sudo "${apt[@]}")
  fi
  echo "brisk: installing ${missing[*]}" >&2
  "${apt[@]}" update
  "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
}
