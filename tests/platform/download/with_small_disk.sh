#!/bin/sh
# Runs a test program with NALTO_SMALL_DISK pointing at a 2 MiB tmpfs mounted on <folder> in a private
# mount namespace, so nothing outside the program sees it. Mounting needs root (as in CI); elsewhere the
# program runs without the variable and its full-disk cases skip.
# Usage: with_small_disk.sh <folder> <program> [arguments…]
set -eu
folder=$1
shift
if [ "$(id -u)" != 0 ] && [ -z "${CI:-}" ]; then
    exec "$@"
fi
exec unshare --mount --propagation private sh -c '
    folder=$1
    shift
    mount -t tmpfs -o size=2m tmpfs "$folder"
    NALTO_SMALL_DISK=$folder exec "$@"' sh "$folder" "$@"
