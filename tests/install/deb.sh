#!/usr/bin/env bash
# Builds the Debian package from the build tree into a temporary folder and checks it without
# installing it: its control fields and dependencies, its files, the unpacked programs running,
# and lintian.
# Usage: deb.sh BUILD SOURCE VERSION HAS_CLI HAS_APP
set -uo pipefail
build=$1 source=$2 version=$3 hasCli=$4 hasApp=$5
. "$(dirname "$0")/common.sh"

if ! (cd "$build" && cpack -G DEB -B "$work/cpack") >"$work/cpack.log" 2>&1; then
    fail "cpack failed:"
    cat "$work/cpack.log" >&2
    finish
fi
deb=$work/cpack/quorvane_${version}_$(dpkg --print-architecture).deb
if [ ! -f "$deb" ]; then
    fail "no package $deb; cpack wrote:" $(ls "$work/cpack")
    finish
fi
pass "cpack builds $(basename "$deb")"

# Control fields.
field() { dpkg-deb --field "$deb" "$1"; }
info=$(dpkg-deb --info "$deb") || fail "dpkg-deb --info failed"
for expected in "Package: quorvane" "Version: $version" "Section: sound" "Priority: optional" \
    "Architecture: $(dpkg --print-architecture)" "Description: convert MPC expansion drum kits for classic MPC samplers"; do
    grep -qxF " $expected" <<<"$info" && pass "control: $expected" || fail "control lacks \"$expected\""
done
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] && pass "control: Maintainer $(field Maintainer)" ||
    fail "control: Maintainer \"$(field Maintainer)\" is not \"Name <address>\""
[ "$(field Description | wc -l)" -gt 5 ] && pass "control: an extended description follows the synopsis" ||
    fail "control: no extended description"

# Every library the programs link is provided by a package the control file depends on.
depends=$(field Depends)
# True when Depends names the package (with or without a version).
dependsOn() { tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ *(.*$//' | grep -qxF "$1"; }
mkdir -p "$work/unpacked"
dpkg-deb -x "$deb" "$work/unpacked" || fail "dpkg-deb -x failed"
root=$work/unpacked/usr
for program in "$root"/bin/*; do
    [ -e "$program" ] || continue
    for library in $(objdump -p "$program" | awk '/NEEDED/ { print $2 }'); do
        path=$(ldconfig -p | awk -v lib="$library" '$1 == lib && /x86-64|64bit/ { print $NF; exit }')
        owner=""
        # dpkg knows a library under /lib or /usr/lib, whichever its package ships (merged /usr).
        for candidate in "$path" "${path#/usr}" "/usr$path"; do
            [ -n "$path" ] || break
            owner=$(dpkg -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1) && [ -n "$owner" ] && break
        done
        if [ -n "$owner" ] && dependsOn "$owner"; then
            pass "$(basename "$program") needs $library: Depends names $owner"
        else
            fail "$(basename "$program") needs $library (package \"$owner\"), missing from Depends: $depends"
        fi
    done
done
if [ "$hasApp" = 1 ]; then
    # Loaded by Qt at run time, so dpkg-shlibdeps cannot find them.
    for plugins in qt6-qpa-plugins libqt6svg6; do
        dependsOn "$plugins" && pass "Depends names $plugins, whose plugins Qt loads at run time" ||
            fail "Depends lacks $plugins: $depends"
    done
    [ "$(field Recommends)" = "xdg-utils" ] && pass "Recommends: xdg-utils" || fail "Recommends is \"$(field Recommends)\""
fi

# Files: the same as an installed tree, under /usr, owned by root, programs executable and stripped.
checkFiles "$root" "the package"
contents=$(dpkg-deb --contents "$deb")
if ! awk '{ print $2 }' <<<"$contents" | grep -vqx "root/root"; then
    pass "every entry is owned by root/root"
else
    fail "entries not owned by root/root"
fi
outside=$(awk '{ print $NF }' <<<"$contents" | grep -v '^\./usr/' || true)
[ -z "$outside" ] && pass "every file lies under /usr" || fail "outside /usr: $outside"
for program in "$root"/bin/*; do
    [ -e "$program" ] || continue
    name=$(basename "$program")
    grep -qE "^-rwxr-xr-x .* \./usr/bin/$name$" <<<"$contents" && pass "$name is installed with mode 755" ||
        fail "$name does not have mode 755"
    file "$program" | grep -q ", stripped" && pass "$name is stripped" || fail "$name is not stripped: $(file "$program")"
done
for expected in $(expectedFiles); do
    grep -qE " \./usr/$expected$" <<<"$contents" || fail "dpkg-deb --contents lacks ./usr/$expected"
done

if [ "$hasApp" = 1 ]; then
    checkWindowVersion "$root" package
fi
if [ "$hasCli" = 1 ]; then
    checkConvert "$root" package
    checkResourcesAreTheTrees "$root" package
fi

# lintian: no errors. Warnings and notes are printed for the log.
if lintian --fail-on error --display-info "$deb" >"$work/lintian" 2>&1; then
    pass "lintian reports no errors"
else
    fail "lintian reports errors"
fi
grep -v "running with root privileges" "$work/lintian" || true

finish
