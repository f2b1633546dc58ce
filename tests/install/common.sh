# Shared by the install and package tests. Sourced with these set: build, source, version, hasCli,
# hasApp (1 when the program is built, 0 when it is not).

# The fixed sizes the application icon is rendered at, beside the SVG.
iconSizes="16 24 32 48 64 128 256"

failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

pass() {
    echo "ok: $*"
}

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
}

# The files an installed tree holds, relative to its prefix, sorted.
expectedFiles() {
    {
        echo share/quorvane/empty442.img
        echo share/quorvane/hfe442-header.bin
        echo share/quorvane/pgm-fx.bin
        echo share/doc/quorvane/copyright
        echo share/doc/quorvane/changelog.gz
        echo share/doc/quorvane/hardware.md
        if [ "$hasCli" = 1 ]; then
            echo bin/quorvane-convert
            echo share/man/man1/quorvane-convert.1.gz
        fi
        if [ "$hasApp" = 1 ]; then
            echo bin/quorvane
            echo share/man/man1/quorvane.1.gz
            echo share/applications/org.quorvane.Quorvane.desktop
            echo share/icons/hicolor/scalable/apps/org.quorvane.Quorvane.svg
            for size in $iconSizes; do
                echo "share/icons/hicolor/${size}x${size}/apps/org.quorvane.Quorvane.png"
            done
            echo share/metainfo/org.quorvane.Quorvane.metainfo.xml
        fi
    } | LC_ALL=C sort
}

# Checks that the tree under `prefix` holds exactly the expected files, nothing more or less.
checkFiles() {
    local prefix=$1 what=$2
    local found
    found=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
    if [ "$found" = "$(expectedFiles)" ]; then
        pass "$what holds exactly the expected files"
    else
        fail "$what: files differ from the expected list (< expected, > installed):"
        diff <(expectedFiles) <(echo "$found") >&2 || true
    fi
}

# A small expansion: one program with two pads, a mono 16-bit and a stereo 24-bit 48 kHz sample
# (plain PCM headers: sox would write the extensible form for the latter).
makeExpansion() {
    local dir=$1
    mkdir -p "$dir/Samples"
    printf '<expansion><title>Install Check</title><img></img></expansion>\n' >"$dir/Expansion.xml"
    sox -q -n -r 44100 -b 16 -c 1 -t wavpcm "$dir/Samples/Kick.wav" synth 0.2 sine 60 gain -6
    sox -q -n -r 48000 -b 24 -c 2 -t wavpcm "$dir/Samples/Hat.wav" synth 0.1 whitenoise gain -12
    cat >"$dir/Kit.xpm" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<MPCVObject><Program type="Drum"><ProgramName>Check Kit</ProgramName><Instruments>
<Instrument number="1"><Layers><Layer><SampleName>Kick</SampleName></Layer></Layers></Instrument>
<Instrument number="2"><Layers><Layer><SampleName>Hat</SampleName></Layer></Layers></Instrument>
</Instruments></Program></MPCVObject>
EOF
}

# Runs the convert program of an installed tree and checks --version and two exports: plain files,
# and the extended floppy form, which needs all three resources from share/quorvane.
checkConvert() {
    local prefix=$1 what=$2
    local program=$prefix/bin/quorvane-convert
    local out

    out=$("$program" --version 2>&1) || fail "$what: --version exited with $?"
    if [ "$out" = "quorvane-convert $version" ]; then
        pass "$what: --version prints \"$out\""
    else
        fail "$what: --version printed \"$out\", expected \"quorvane-convert $version\""
    fi

    local expansion=$work/expansion
    [ -d "$expansion" ] || makeExpansion "$expansion"

    local parent=$work/$what-files
    mkdir -p "$parent"
    if out=$("$program" "$expansion" "$parent" --quiet 2>"$work/stderr"); then
        local folder=${out##*$'\n'}
        if [ -f "$folder/CHEC0001.PGM" ] && [ "$(find "$folder" -name '*.SND' | wc -l)" = 2 ]; then
            pass "$what: a plain-file export writes the program and both samples"
        else
            fail "$what: the plain-file export in \"$folder\" lacks its PGM or SND files:" $(ls "$folder")
        fi
    else
        fail "$what: the plain-file export failed: $(cat "$work/stderr")"
    fi

    parent=$work/$what-hfe
    mkdir -p "$parent"
    if out=$("$program" "$expansion" "$parent" --format hfe --modded --capacity 4.42 --quiet 2>"$work/stderr"); then
        local folder=${out##*$'\n'}
        if [ -f "$folder/CHEC0001_Part_1_of_1.hfe" ]; then
            pass "$what: an extended floppy export finds its resources"
        else
            fail "$what: the floppy export in \"$folder\" lacks its image:" $(ls "$folder")
        fi
    else
        fail "$what: the floppy export failed: $(cat "$work/stderr")"
    fi
}

# Without its resources beside it, the same program must fail and leave the parent empty: proof
# that the exports above used the tree's own share/quorvane, and nothing else.
checkResourcesAreTheTrees() {
    local prefix=$1 what=$2
    local copy=$work/$what-incomplete
    mkdir -p "$copy/bin" "$copy/share/quorvane" "$work/$what-refused"
    cp "$prefix/bin/quorvane-convert" "$copy/bin/"
    cp "$prefix/share/quorvane/empty442.img" "$prefix/share/quorvane/pgm-fx.bin" "$copy/share/quorvane/"
    local status=0
    "$copy/bin/quorvane-convert" "$work/expansion" "$work/$what-refused" --format hfe --modded --capacity 4.42 --quiet \
        >/dev/null 2>"$work/stderr" || status=$?
    if [ "$status" = 1 ] && grep -q "Missing HFE header." "$work/stderr" && [ -z "$(ls -A "$work/$what-refused")" ]; then
        pass "$what: without hfe442-header.bin beside it the export fails with \"Missing HFE header.\" and writes nothing"
    else
        fail "$what: without hfe442-header.bin: exit $status, stderr \"$(cat "$work/stderr")\", parent:" $(ls -A "$work/$what-refused")
    fi
}

# The window program of an installed tree answers --version without a display.
checkWindowVersion() {
    local prefix=$1 what=$2
    local out
    out=$(QT_QPA_PLATFORM=offscreen "$prefix/bin/quorvane" --version 2>"$work/stderr") || fail "$what: quorvane --version exited with $?"
    if [ "$out" = "quorvane $version" ]; then
        pass "$what: quorvane --version prints \"$out\""
    else
        fail "$what: quorvane --version printed \"$out\", expected \"quorvane $version\""
    fi
}

# Every flag a program's --help lists is in its man page, and the man page documents no other.
checkManFlags() {
    local program=$1 page=$2
    local helpFlags manFlags
    helpFlags=$(QT_QPA_PLATFORM=offscreen "$program" --help 2>/dev/null | grep -o -- '--[a-z][a-z-]*' | LC_ALL=C sort -u)
    manFlags=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$page" 2>/dev/null | grep -o -- '--[a-z][a-z-]*' | LC_ALL=C sort -u)
    if [ -n "$helpFlags" ] && [ "$helpFlags" = "$manFlags" ]; then
        pass "$(basename "$page") documents exactly the flags of $(basename "$program") --help"
    else
        fail "flags of $(basename "$program") --help (<) and of its man page (>) differ:"
        diff <(echo "$helpFlags") <(echo "$manFlags") >&2 || true
    fi
}
