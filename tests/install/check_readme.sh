#!/bin/sh
# Runs every ```sh block of README.md as written, in order, in one folder
# that holds the build as "build" and the repository's tests as "tests",
# as the repository's own folder does. A block passes when every command in
# it succeeds. /tmp is private to the run where a mount namespace can be had,
# so the examples' files never meet a user's.
#   check_readme.sh BUILD_DIR SOURCE_DIR
set -eu
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)

work=$build/readme-examples
rm -rf "$work"
mkdir -p "$work/blocks"
ln -s "$build" "$work/build"
ln -s "$src/tests" "$work/tests"

# Each block to blocks/N.sh; a block that is never closed is an error.
awk -v dir="$work/blocks" '
    /^```sh[ \t]*$/ { if (open) exit 2; open = 1; n++; file = sprintf("%s/%02d.sh", dir, n); printf "" > file; next }
    /^```/ && open { open = 0; close(file); next }
    open { print >> file }
    END { if (open) exit 2; if (n == 0) exit 3 }
' "$src/README.md" || {
    echo "FAIL: README.md has an unclosed or no \`\`\`sh block" >&2
    exit 1
}

cat >"$work/run.sh" <<'EOF'
cd "$1"
[ -z "${2:-}" ] || mount -t tmpfs tmpfs /tmp
for block in blocks/*.sh; do
    echo "--- $block"
    sed 's/^/    /' "$block"
    if ! sh -eu "$block" >"$block.out" 2>&1; then
        sed 's/^/  | /' "$block.out"
        echo "FAIL: this README example fails as written" >&2
        exit 1
    fi
done
EOF
case "$(cd "$build" && pwd -P)/ $(cd "$src" && pwd -P)/" in
*/tmp/*) private="" ;; # a private /tmp would hide the trees themselves
*) private=yes ;;
esac
if [ -n "$private" ] && unshare --mount true 2>/dev/null; then
    unshare --mount sh "$work/run.sh" "$work" private
elif [ -n "$private" ] && unshare --mount --map-root-user true 2>/dev/null; then
    unshare --mount --map-root-user sh "$work/run.sh" "$work" private
else
    sh "$work/run.sh" "$work"
fi
echo "every README example ran as written"
