#!/usr/bin/env bash
# Makes the three release archives from CPack's staging folder, which holds the Linux tree's files under
# linux/ (a prefix: bin/, lib/vst, lib/vst3, lib/clap, lib/lv2, share/man/man1) and the Windows trees'
# under windows/ (win64/, win32/, clap/, vst3/). Every archive lists its members sorted by name, with the time of
# SOURCE_DATE_EPOCH, owner root and fixed modes, so that the bytes depend on the files alone.
# Usage: assemble.sh STAGING DIST VERSION (SOURCE_DATE_EPOCH must be set).
set -euo pipefail
staging=$1 dist=$2 version=$3
source_dir=$(cd "$(dirname "$0")/.." && pwd)
packaging=$source_dir/packaging
: "${SOURCE_DATE_EPOCH:?SOURCE_DATE_EPOCH must be set}"
export TZ=UTC LC_ALL=C

work=$(mktemp -d "${TMPDIR:-/tmp}/vornelio-release.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$dist"

# Text files of the project, with the version filled in where they name it.
text() { sed "s/@VERSION@/$version/g" "$1"; }
# Fixed modes (programs and scripts 755, the rest 644, folders 755) and one time for every member.
normalise() {
    find "$1" -type d -exec chmod 755 {} +
    find "$1" -type f -exec chmod 644 {} +
    for program in "${@:2}"; do chmod 755 "$1/$program"; done
    find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# Windows: the two VST 2 DLLs by architecture, the CLAP file, the VST 3 bundle, and the texts with
# Windows line ends.
zip_root=$work/windows
mkdir -p "$zip_root"
cp -r "$staging/windows/." "$zip_root/"
for f in win64/VornelioVSTi.dll win32/VornelioVSTi.dll clap/VornelioVSTi.clap \
    vst3/VornelioVSTi.vst3/Contents/x86_64-win/VornelioVSTi.vst3; do
    [ -f "$zip_root/$f" ] || { echo "assemble.sh: $f is missing from the Windows trees" >&2; exit 1; }
done
text "$packaging/windows/INSTALL.txt" | sed 's/$/\r/' > "$zip_root/INSTALL.txt"
sed 's/$/\r/' "$source_dir/LICENSE" > "$zip_root/LICENSE.txt"
sed 's/$/\r/' "$source_dir/NOTICES" > "$zip_root/NOTICES.txt"
normalise "$zip_root"
zip_file=$dist/VornelioVSTi-$version-windows.zip
rm -f "$zip_file"
# -X: no extra attributes (Unix times, owners); -D: no folder entries; names in sorted order.
(cd "$zip_root" && find . -type f -printf '%P\n' | sort | zip -q -X -D -9 "$zip_file" -@)

# Linux tarball: one folder named after the archive.
linux=$staging/linux
# CPack has stripped the symbols; the compiler's version notes go too, as Debian's own packages do it.
while IFS= read -r -d '' elf; do
    strip --remove-section=.comment --remove-section=.note "$elf"
done < <(find "$linux/bin" "$linux/lib" -type f \( -path '*/bin/*' -o -name '*.so' -o -name '*.clap' \) -print0)
tar_name=VornelioVSTi-$version-linux-x86_64
tar_root=$work/$tar_name
mkdir -p "$tar_root"/{bin,vst,vst3,clap,lv2,man}
cp "$linux/bin/vornelio-render" "$linux/bin/vornelio-live" "$tar_root/bin/"
cp "$linux/lib/vst/VornelioVSTi.so" "$tar_root/vst/"
cp "$linux/lib/clap/VornelioVSTi.clap" "$tar_root/clap/"
cp -r "$linux/lib/lv2/VornelioVSTi.lv2" "$tar_root/lv2/"
cp -r "$linux/lib/vst3/VornelioVSTi.vst3" "$tar_root/vst3/"
cp -r "$linux/share/man/man1" "$tar_root/man/"
cp "$packaging/linux/install.sh" "$packaging/linux/uninstall.sh" "$tar_root/"
text "$packaging/linux/README.txt" > "$tar_root/README"
cp "$source_dir/LICENSE" "$source_dir/NOTICES" "$source_dir/CHANGELOG.md" "$tar_root/"
normalise "$tar_root" bin/vornelio-render bin/vornelio-live install.sh uninstall.sh
tar_file=$dist/$tar_name.tar.gz
tar --sort=name --owner=0 --group=0 --numeric-owner --format=gnu -C "$work" -cf - "$tar_name" |
    gzip -9 -n > "$tar_file"

# Debian package: the plug-ins in the folders hosts scan, the tools, their pages and the documents.
deb_root=$work/deb
doc=$deb_root/usr/share/doc/vornelio
mkdir -p "$deb_root/usr/share/man" "$doc" "$deb_root/DEBIAN"
cp -r "$linux/bin" "$linux/lib" "$deb_root/usr/"
cp -r "$linux/share/man/man1" "$deb_root/usr/share/man/"
gzip -9 -n "$deb_root"/usr/share/man/man1/*.1
cp "$packaging/debian/copyright" "$doc/copyright"
# A native package's changelog, in Debian's format: this version and what CHANGELOG.md says of it.
maintainer="The Vornelio developers <developers@vornelio.example>"
{
    echo "vornelio ($version) unstable; urgency=medium"
    echo
    # Each item of the version's entry, joined and wrapped to Debian's 80 columns.
    awk -v v="$version" '
        $0 ~ "^## \\[" v "\\]" { on = 1; next }
        on && /^## / { exit }
        on && /^- / { if (item) print item; item = substr($0, 3); next }
        on && /^  +[^ ]/ { sub(/^ +/, " "); item = item $0 }
        END { if (item) print item }' "$source_dir/CHANGELOG.md" |
        while IFS= read -r item; do
            fold -s -w 72 <<<"$item" | sed -e 's/ *$//' -e '1s/^/  * /' -e '2,$s/^/    /'
        done
    echo
    echo " -- $maintainer  $(date -R -d "@$SOURCE_DATE_EPOCH")"
} | gzip -9 -n > "$doc/changelog.gz"
normalise "$deb_root" usr/bin/vornelio-render usr/bin/vornelio-live

# The dependencies from the libraries the files link (dpkg-shlibdeps reads debian/control).
mkdir -p "$work/shlibs/debian"
printf 'Source: vornelio\n\nPackage: vornelio\nArchitecture: any\n' > "$work/shlibs/debian/control"
mapfile -t elf_files < <(cd "$deb_root" && find usr -type f \( -path 'usr/bin/*' -o -name '*.so' -o -name '*.clap' \) | sort)
depends=$(cd "$work/shlibs" && dpkg-shlibdeps -O "${elf_files[@]/#/$deb_root/}" 2>/dev/null |
    sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "assemble.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
arch=$(dpkg --print-architecture)
size=$(du -k -s --exclude=DEBIAN "$deb_root" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" -e "s/@DEPENDS@/$depends/" \
    "$packaging/debian/control.in" > "$deb_root/DEBIAN/control"
(cd "$deb_root" && find usr -type f | sort | xargs md5sum) > "$deb_root/DEBIAN/md5sums"
chmod 644 "$deb_root/DEBIAN/control" "$deb_root/DEBIAN/md5sums"
find "$deb_root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
deb_file=$dist/vornelio_${version}_$arch.deb
dpkg-deb --root-owner-group -Zxz --build "$deb_root" "$deb_file" >/dev/null

for f in "$zip_file" "$tar_file" "$deb_file"; do
    echo "$(basename "$f")  $(stat -c %s "$f") bytes"
done
