#!/usr/bin/env bash
# Installs what the project needs on a fresh Debian machine (run as root).
set -euo pipefail
pkgs=(build-essential cmake ninja-build python3 llvm-14-tools googletest libgtest-dev
      libbenchmark-dev gcc-multilib g++-multilib valgrind clang libclang-rt-14-dev python3-psutil
      libedit-dev man-db lintian)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The i386 build's programs must run here. Where the kernel cannot execute
# 32-bit programs itself, hand them to qemu's user-mode emulator, registered
# with flags P (the program sees the name it was invoked under as argv[0], not
# its full path) and F (the emulator is opened once, so it works in any mount
# namespace). A registration of ours made without P is replaced.
binfmt=/proc/sys/fs/binfmt_misc
entry=$binfmt/oru-i386
if [[ -e $entry ]] && ! grep -q '^flags: .*P' "$entry"; then
  echo -1 > "$entry"
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'int main(void) { return 0; }' > "$probe/p.c"
gcc -m32 -o "$probe/p" "$probe/p.c"
if ! "$probe/p" 2>/dev/null; then
  dpkg-query -W -f='${Status}' qemu-user-static 2>/dev/null | grep -q 'install ok installed' || {
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends qemu-user-static
  }
  [[ -e $binfmt/register ]] || mount -t binfmt_misc binfmt_misc "$binfmt"
  [[ -e $entry ]] || printf '%s' ':oru-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:PF' > "$binfmt/register"
  "$probe/p" || { echo "setup: cannot run 32-bit programs" >&2; exit 1; }
fi
