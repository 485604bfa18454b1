#!/bin/sh
# Runs a test program in a network namespace of its own, with only the
# loopback interface up, so that the program may cut and restore its own
# links with nftables; the namespace and its rules end with the program.
set -eu
as_user=""
[ "$(id -u)" -eq 0 ] || as_user="--map-root-user"
exec unshare $as_user --net -- sh -c 'ip link set lo up && exec "$@"' private-network "$@"
