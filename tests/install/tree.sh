#!/usr/bin/env bash
# Installs the build tree into a temporary DESTDIR under an unusual prefix and checks what lands
# there: every file and nothing else, the desktop entry, the AppStream metainfo, the man pages,
# the copyright file, and the installed programs running with the tree's own resources.
# Usage: tree.sh BUILD SOURCE VERSION HAS_CLI HAS_APP
set -uo pipefail
build=$1 source=$2 version=$3 hasCli=$4 hasApp=$5
. "$(dirname "$0")/common.sh"

# A prefix nobody uses, inside a DESTDIR: the programs must find everything relative to themselves.
prefix=/opt/quorvane-check
if ! DESTDIR=$work/destdir cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    fail "cmake --install failed:"
    cat "$work/install.log" >&2
    finish
fi
root=$work/destdir$prefix
checkFiles "$root" "the installed tree"
leftovers=$(cd "$work/destdir" && find . -mindepth 1 -maxdepth 1 ! -name opt)
[ -z "$leftovers" ] && pass "nothing is installed outside the prefix" || fail "installed outside the prefix: $leftovers"

# The Debian copyright file: the machine-readable format, with the licence of LICENSE.
copyright=$root/share/doc/quorvane/copyright
if [ "$(head -n 1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] &&
    grep -qx "License: Expat" "$copyright" && grep -qx "Copyright: 2026 The Quorvane developers" "$copyright" &&
    grep -q "^ THE SOFTWARE IS PROVIDED \"AS IS\"" "$copyright"; then
    pass "the copyright file is machine-readable and carries the MIT (Expat) licence"
else
    fail "the copyright file is not the expected machine-readable MIT copyright"
fi
if zcat "$root/share/doc/quorvane/changelog.gz" | head -n 1 | grep -q "^quorvane ($version) "; then
    pass "the changelog's newest entry is version $version"
else
    fail "the changelog does not start with version $version"
fi

# Man pages: valid for man (as lintian checks them), carrying the version.
for page in "$root"/share/man/man1/*.1.gz; do
    [ -e "$page" ] || continue
    name=$(basename "$page")
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    if [ -z "$warnings" ] && zcat "$page" | grep -q "\"Quorvane $version\""; then
        pass "$name renders without warnings and names version $version"
    else
        fail "$name: man warnings \"$warnings\" or no version $version"
    fi
done

# The desktop entry and the metainfo are checked as shipped, whether or not the window is built.
if desktop-file-validate "$source/data/org.quorvane.Quorvane.desktop" >"$work/validate" 2>&1 && [ ! -s "$work/validate" ]; then
    pass "desktop-file-validate accepts the desktop entry"
else
    fail "desktop-file-validate: $(cat "$work/validate")"
fi
for url in "" "https://quorvane.example/screenshot.png"; do
    metainfo=$work/metainfo${url:+-with-screenshot}.xml
    cmake -DSOURCE="$source/data/org.quorvane.Quorvane.metainfo.xml.in" -DOUTPUT="$metainfo" -DVERSION="$version" \
        -DRELEASE_DATE=2026-12-16 -DSCREENSHOT_URL="$url" -P "$source/cmake/Metainfo.cmake"
    if appstreamcli validate --no-net "$metainfo" >"$work/validate" 2>&1; then
        pass "appstreamcli accepts the metainfo${url:+ with a screenshot address}"
    else
        fail "appstreamcli rejects the metainfo${url:+ with a screenshot address}: $(cat "$work/validate")"
    fi
    grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo does not name release $version"
done

if [ "$hasApp" = 1 ]; then
    entry=$root/share/applications/org.quorvane.Quorvane.desktop
    desktop-file-validate "$entry" && pass "the installed desktop entry validates" || fail "the installed desktop entry does not validate"
    # A folder type here would make the desktop open every folder with Quorvane where no file
    # manager is set as the default.
    folderTypes=$(sed -n 's/^MimeType=//p' "$entry" | tr ';' '\n' | grep -E '^(inode|x-directory)/' || true)
    [ -z "$folderTypes" ] && pass "the entry claims no folder type" ||
        fail "the entry claims folder types: $(echo $folderTypes)"
    exec=$(sed -n 's/^Exec=//p' "$entry")
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [ "$exec" = "quorvane %f" ] && [ -x "$root/bin/quorvane" ] && pass "the entry starts the installed quorvane" ||
        fail "Exec=$exec does not start the installed program"
    [ -f "$root/share/icons/hicolor/scalable/apps/$icon.svg" ] && pass "the entry's icon $icon is installed" ||
        fail "the icon $icon is not installed"
    # Each rendered icon has the size its folder names and shows the drawing (not an empty canvas).
    for size in $iconSizes; do
        png=$root/share/icons/hicolor/${size}x${size}/apps/$icon.png
        found=$(identify -format '%m %wx%h' "$png" 2>&1)
        coverage=$(convert "$png" -alpha extract -format '%[fx:mean>0.5]' info: 2>&1)
        [ "$found" = "PNG ${size}x${size}" ] && [ "$coverage" = 1 ] && pass "the ${size}x${size} icon is a drawn PNG of that size" ||
            fail "the ${size}x${size} icon: \"$found\", mostly opaque: \"$coverage\""
    done
    metainfo=$root/share/metainfo/org.quorvane.Quorvane.metainfo.xml
    if appstreamcli validate --no-net "$metainfo" >"$work/validate" 2>&1 &&
        grep -q '<launchable type="desktop-id">org.quorvane.Quorvane.desktop</launchable>' "$metainfo"; then
        pass "the installed metainfo validates and launches the installed desktop entry"
    else
        fail "the installed metainfo: $(cat "$work/validate")"
    fi
    # The metainfo together with the desktop entry and icon it refers to, as software centres read them.
    appstreamcli validate-tree --no-net "$root" >"$work/validate" 2>&1 && pass "appstreamcli accepts the installed tree" ||
        fail "appstreamcli validate-tree: $(cat "$work/validate")"
    checkWindowVersion "$root" tree
    checkManFlags "$root/bin/quorvane" "$root/share/man/man1/quorvane.1.gz"
fi

if [ "$hasCli" = 1 ]; then
    checkConvert "$root" tree
    checkResourcesAreTheTrees "$root" tree

    # A link to the program from elsewhere (as in ~/bin) still finds the tree's resources.
    mkdir -p "$work/links"
    ln -s "$root/bin/quorvane-convert" "$work/links/quorvane-convert"
    mkdir -p "$work/linked"
    if "$work/links/quorvane-convert" "$work/expansion" "$work/linked" --format hfe --modded --capacity 4.42 --quiet >/dev/null 2>"$work/stderr"; then
        pass "a symbolic link to the installed program finds its resources"
    else
        fail "through a symbolic link: $(cat "$work/stderr")"
    fi

    checkManFlags "$root/bin/quorvane-convert" "$root/share/man/man1/quorvane-convert.1.gz"
fi

finish
