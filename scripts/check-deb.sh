#!/usr/bin/env bash
# Checks the Debian package that `cpack --preset package` builds: it holds exactly the files
# listed here, its Depends names the libraries and fonts the programs need, and its fndl and
# CUPS filter, unpacked into a scratch root with dpkg -x, run on the library of that root and
# write a whole job with the text they were given. Needs dpkg-deb, which dpkg provides.
#   scripts/check-deb.sh build/package/tavrfndl_VERSION_ARCH.deb
set -euo pipefail
deb=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "check-deb: $*" >&2
  exit 1
}

version=$(dpkg-deb -f "$deb" Version)
lib=usr/lib/$(gcc -print-multiarch)
expected="usr/bin/fndl
usr/include/tavrfndl.h
usr/lib/cups/filter/texttopclxl-tavrfndl
$lib/cmake/Tavrfndl/TavrfndlConfig.cmake
$lib/cmake/Tavrfndl/TavrfndlConfigVersion.cmake
$lib/cmake/Tavrfndl/TavrfndlTargets-release.cmake
$lib/cmake/Tavrfndl/TavrfndlTargets.cmake
$lib/libtavrfndl.so
$lib/libtavrfndl.so.0
$lib/libtavrfndl.so.$version
$lib/pkgconfig/tavrfndl.pc
usr/share/bash-completion/completions/fndl
usr/share/cups/model/tavrfndl/tavrfndl-pclxl.ppd
usr/share/man/man1/fndl.1.gz"
# Files and links, not folders: "-rwxr-xr-x root/root 929576 2026-12-11 17:31 ./usr/bin/fndl".
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort)
diff -u <(sort <<<"$expected") <(echo "$actual") || fail "the package's files differ from the list"

depends=$(dpkg-deb -f "$deb" Depends)
for pkg in libfreetype6 libfontconfig1 libharfbuzz0b libfribidi0 libpng16-16 libcups2 \
  fonts-dejavu-core fonts-freefont-ttf; do
  grep -E "(^|, )$pkg( |,|$)" <<<"$depends" >/dev/null || fail "Depends lacks $pkg: $depends"
done

root=$work/root
dpkg -x "$deb" "$root"
export LD_LIBRARY_PATH=$root/$lib
ldd "$root/usr/bin/fndl" | grep "libtavrfndl.so.0 => $root/$lib/" >/dev/null ||
  fail "the unpacked fndl does not load the unpacked library"
line="The packaged fndl prints this line."
echo "$line" >"$work/in.txt"
# A job read back: whole, closed by a universal exit, one page with the line on it, no problem.
check_job() {
  local dump
  dump=$("$root/usr/bin/fndl" dump "$1") || fail "$1 does not read back"
  grep -F "TextData=uint16_array[${#line}] \"$line\"" <<<"$dump" >/dev/null || fail "$1 lacks the text"
  grep -E "closed by a universal exit|, 1 pages, .*, 0 problems$" <<<"$dump" | wc -l |
    grep -x 2 >/dev/null || fail "$1 is not a whole one-page job: $(tail -n 2 <<<"$dump")"
}
"$root/usr/bin/fndl" print "$work/in.txt" -o "$work/fndl.pxl" 2>/dev/null
check_job "$work/fndl.pxl"
PPD=$root/usr/share/cups/model/tavrfndl/tavrfndl-pclxl.ppd \
  "$root/usr/lib/cups/filter/texttopclxl-tavrfndl" 1 user title 1 '' "$work/in.txt" \
  >"$work/filter.pxl" 2>/dev/null
check_job "$work/filter.pxl"
echo "check-deb: $deb: $(wc -l <<<"$actual") files, Depends complete, fndl and the filter print"
