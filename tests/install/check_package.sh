#!/bin/sh
# Installs the build into a staging folder and builds the Debian package, then
# checks them with the tools a distribution uses, and runs the installed
# program with the build and source trees out of its reach.
#   check_package.sh BUILD_DIR SOURCE_DIR
set -eu
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The work folder must stay visible when the build tree is hidden below.
base=${TMPDIR:-/tmp}
case "$base/" in "$build"/* | "$src"/*) base=/tmp ;; esac
work=$(mktemp -d "$base/tarnwick-package.XXXXXX")
# Physical, as /proc/PID/maps names the files a process mapped.
work=$(cd "$work" && pwd -P)
trap 'rm -rf "$work"' EXIT

# 1. cmake --install into a staging folder: every file in its FHS place.
stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr >"$work/install.log" || {
    cat "$work/install.log"
    fail "cmake --install"
}
(cd "$stage" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$work/files"
{
    echo usr/bin/tarnwick
    echo usr/share/applications/tarnwick.desktop
    echo usr/share/doc/tarnwick/changelog.gz
    echo usr/share/doc/tarnwick/copyright
    (cd "$src/help" && find . -type f | sed 's|^\./|usr/share/doc/tarnwick/html/|')
    for size in 16 22 24 32 48 64 128 256 512; do
        echo "usr/share/icons/hicolor/${size}x${size}/apps/tarnwick.png"
    done
    echo usr/share/icons/hicolor/scalable/apps/tarnwick.svg
    echo usr/share/man/man1/tarnwick.1.gz
    echo usr/share/metainfo/com.corveth.tarnwick.metainfo.xml
} >"$work/expected.unsorted"
# The window module goes to the library folder, whatever the platform calls it.
grep -E '^usr/lib(64|/[a-z0-9_-]+-linux-gnu[a-z0-9]*)?/tarnwick/tarnwick-window\.so$' "$work/files" >>"$work/expected.unsorted" ||
    fail "no window module under usr/lib*/tarnwick/"
sort "$work/expected.unsorted" >"$work/expected"
diff -u "$work/expected" "$work/files" || fail "installed files differ from the expected list (- expected, + installed)"

for size in 16 22 24 32 48 64 128 256 512; do
    png=$stage/usr/share/icons/hicolor/${size}x${size}/apps/tarnwick.png
    file -b "$png" | grep -q "^PNG image data, $size x $size, 8-bit/color RGBA" || fail "$png: $(file -b "$png")"
done

# 2. The desktop entry, the metainfo and the manual page pass their validators.
desktop-file-validate "$stage/usr/share/applications/tarnwick.desktop" || fail "desktop-file-validate"
grep -qx 'Exec=tarnwick' "$stage/usr/share/applications/tarnwick.desktop" || fail "the entry must start the window mode"
appstreamcli validate --no-net --pedantic "$stage/usr/share/metainfo/com.corveth.tarnwick.metainfo.xml" >"$work/as.log" 2>&1 || {
    cat "$work/as.log"
    fail "appstreamcli validate"
}
# The metainfo, its desktop entry and the icons together, as software centres read them.
appstreamcli validate-tree --no-net "$stage" >"$work/as.log" 2>&1 || {
    cat "$work/as.log"
    fail "appstreamcli validate-tree"
}
man_page=$stage/usr/share/man/man1/tarnwick.1.gz
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$man_page" >"$work/man.txt" 2>"$work/man.err" || fail "man -l"
[ ! -s "$work/man.err" ] || {
    cat "$work/man.err"
    fail "man -l warns"
}
# The page covers both modes, every parameter, the task-file keys, the exit
# statuses and the files.
for word in "Window mode" "Command-line mode" "EXIT STATUS" "FILES" "EXAMPLES" \
    task= sql= logfile= sqlite_database= database= sqlite_password= password= sqlite_unicode= --help --version \
    FromType Schema Table Where Query LobField NameType NameField ExtType ExtField Ext UnloadFolder \
    SubFolderCreateType SubCount SubField LoadFolder IncludeSubFolder HasFolderField FolderField \
    IncludeNameExt ImportType CommitCount SourceDB registry.ini config.ini exception.log; do
    grep -qF -- "$word" "$work/man.txt" || fail "the manual page does not mention $word"
done
# Every parameter that --help names is in the manual page too.
"$build/src/tarnwick" --help | grep -oE '^ +[a-z_]+=' | tr -d ' ' | while read -r param; do
    grep -qF -- "$param" "$work/man.txt" || fail "--help names $param, the manual page does not"
done

# 3. The Debian package: dependencies from the shared libraries, sqlcipher and
# cron only suggested, the same files as the install, and lintian has no error.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log"
    fail "cpack -G DEB"
}
deb=$(ls "$work"/deb/tarnwick_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6core6 libqt6gui6 libqt6widgets6 libsqlite3-0 libssl3 libssh-4 libc6 libqt6svg6; do
    echo "$depends" | grep -q "\\b$lib\\b" || fail "Depends lacks $lib: $depends"
done
if echo "$depends" | grep -qE 'sqlcipher|cron'; then fail "sqlcipher and cron must not be dependencies: $depends"; fi
suggests=$(dpkg-deb -f "$deb" Suggests)
[ "$suggests" = "sqlcipher, cron" ] || fail "Suggests: $suggests"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort >"$work/deb-files"
diff -u "$work/files" "$work/deb-files" || fail "the package's files differ from the install (- install, + package)"
lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || {
    cat "$work/lintian.log"
    fail "lintian reports errors"
}
grep '^E:' "$work/lintian.log" && fail "lintian reports errors"
# apt can install it here: every dependency resolves (a simulation changes nothing).
apt-get install -s --no-install-recommends "$deb" >"$work/apt.log" 2>&1 && grep -q '^Inst tarnwick ' "$work/apt.log" || {
    cat "$work/apt.log"
    fail "apt-get cannot install the package"
}

# 4. The installed program runs from the package's files alone: the build and
# source trees are hidden behind empty file systems in a mount namespace.
root=$work/root
dpkg-deb -x "$deb" "$root"
cp "$build/sample/sample.db" "$work/sample.db"
mkdir -p "$work/home" "$work/out"
cat >"$work/docs.elt" <<EOF
[Export]
FromType=0
Table=documents
LobField=content
NameType=0
NameField=file_name
ExtType=0
ExtField=extension
UnloadFolder=$work/out
EOF
cat >"$work/run.sh" <<'EOF'
set -eu
work=$1
exe=$work/root/usr/bin/tarnwick
"$exe" --version | grep -qx 'tarnwick [0-9.]*'
# --help names the installed help pages, which exist.
help=$("$exe" --help | sed -n 's/.*Help pages: //p')
[ "$help" = "$work/root/usr/share/doc/tarnwick/html/index.html" ] || { echo "help pages: $help" >&2; exit 1; }
[ -f "$help" ]
"$exe" task="$work/docs.elt" database="$work/sample.db" logfile="$work/docs.log"
# Window mode loads its module from the library folder.
QT_QPA_PLATFORM=offscreen "$exe" 2>"$work/window.err" &
pid=$!
i=0
until grep -q "$work/root/usr/lib.*/tarnwick/tarnwick-window.so" "/proc/$pid/maps" 2>/dev/null; do
    i=$((i + 1))
    if [ $i -gt 600 ] || ! kill -0 $pid 2>/dev/null; then
        cat "$work/window.err" >&2
        echo "the window module was not loaded" >&2
        kill $pid 2>/dev/null || true
        exit 1
    fi
    sleep 0.1
done
kill $pid
wait $pid || true
# In a real X server the windows carry the application's icon.
Xvfb -displayfd 3 -screen 0 1024x768x24 3>"$work/display" 2>/dev/null &
xvfb=$!
i=0
until [ -s "$work/display" ]; do
    i=$((i + 1))
    [ $i -le 300 ] || { echo "Xvfb did not start" >&2; kill $xvfb; exit 1; }
    sleep 0.1
done
export DISPLAY=:$(cat "$work/display")
# Started by name, as the menu entry and cron start it, through a link of the
# kind a user installs in a folder on PATH.
mkdir "$work/links"
ln -s ../root/usr/bin/tarnwick "$work/links/tarnwick"
PATH=$work/links:$PATH tarnwick 2>"$work/window.err" &
pid=$!
stop() {
    kill $pid $xvfb 2>/dev/null
    wait $pid $xvfb 2>/dev/null
    [ -z "$1" ] || { cat "$work/window.err" >&2; echo "$1" >&2; exit 1; }
}
# The first visible window whose title matches, waiting up to a minute; and
# waiting until none is left. Windows come and go while xdotool lists them, so
# each look is repeated rather than trusted.
await() {
    for _ in $(seq 600); do
        found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
        [ -z "$found" ] || { echo "$found"; return 0; }
        sleep 0.1
    done
    return 1
}
gone() {
    for _ in $(seq 600); do
        [ -n "$(xdotool search --onlyvisible --name "$1" 2>/dev/null)" ] || return 0
        sleep 0.1
    done
    return 1
}
window=$(await '^Logon - Tarnwick$') || true
icon=$(xprop -id "${window:-0}" _NET_WM_ICON 2>&1 | grep -c 'Icon (64 x 64)') || true
[ "$icon" = 1 ] || stop "the logon window has no 64 x 64 icon"
# As a user would: log on, then Tools > Create Batch File for an export task.
cp "$work/docs.elt" "$work/batch.elt"
xdotool windowfocus --sync "$window" key alt+f type "$work/sample.db"
xdotool key Return
window=$(await '^Start a task - Tarnwick$') || stop "no start dialog after the logon"
xdotool windowfocus --sync "$window" key Escape
gone '^Start a task - Tarnwick$' || stop "the start dialog did not close"
window=$(await '^Tarnwick -- SQLite') || stop "no main window after the logon"
xdotool windowfocus --sync "$window" key alt+o Down Down Down Return
window=$(await '^Create Batch File$') || stop "Tools > Create Batch File did not open its dialog"
xdotool windowfocus --sync "$window" type "$work/batch.elt"
xdotool key Tab Tab type "$work/batch.log"
xdotool key Tab Tab type "$work/batch.sh"
xdotool key Return
i=0
until [ -s "$work/batch.sh" ]; do
    i=$((i + 1))
    [ $i -le 300 ] || stop "no batch script written"
    sleep 0.1
done
stop ""
# The script names the installed program as the user started it, and runs the
# task with the logon that the dialog wrote into the task file.
expected="'$work/links/tarnwick'  task='$work/batch.elt' logfile='$work/batch.log'"
[ "$(sed -n 2p "$work/batch.sh")" = "$expected" ] || { cat "$work/batch.sh" >&2; echo "expected: $expected" >&2; exit 1; }
rm -f "$work"/out/*
env -u DISPLAY "$work/batch.sh"
EOF
mkdir -m 700 "$work/runtime"
# The source tree is hidden, and with it a sanitizer build's leak suppressions:
# leaks are not what is checked here.
set -- env -u LSAN_OPTIONS ASAN_OPTIONS=detect_leaks=0 HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
    XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime"
hide='mount -t tmpfs tmpfs "$2" && mount -t tmpfs tmpfs "$3" && exec sh "$1/run.sh" "$1"'
if unshare --mount true 2>/dev/null; then
    "$@" unshare --mount sh -c "$hide" sh "$work" "$build" "$src" || fail "the installed program"
elif unshare --mount --map-root-user true 2>/dev/null; then
    "$@" unshare --mount --map-root-user sh -c "$hide" sh "$work" "$build" "$src" || fail "the installed program"
else
    echo "no mount namespace here: the installed program runs with the build tree in place"
    "$@" sh "$work/run.sh" "$work" || fail "the installed program"
fi
for doc in report.pdf report.rtf picture.rtf report.html catalogue.xml text-utf8.txt; do
    cmp "$src/tests/fixtures/documents/$doc" "$work/out/$doc" || fail "exported $doc differs"
done
echo "installed files, validators, package, lintian and the installed program: all passed"
