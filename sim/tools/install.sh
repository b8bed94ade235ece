#!/bin/sh
# Installs the simulated appliance's stand-in programs, which sit next to this
# script in the build tree, at the paths the appliance has them.
# Only inside sim/sandbox: outside it would replace the host's own programs.
set -eu
if [ ! -e /run/sim/sandbox ]; then
    echo "install.sh: refusing to run outside the simulated appliance" >&2
    exit 1
fi
here=$(dirname "$(readlink -f "$0")")
install -m 0755 "$here/cksum" /usr/bin/cksum
