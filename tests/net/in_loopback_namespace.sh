#!/bin/sh
# Runs a test binary in a network namespace of its own with only loopback up:
# look-ups of unknown names fail at once and no packet leaves the machine.
if unshare -n true 2>/dev/null; then
  exec unshare -n sh -c 'ip link set lo up && exec "$0" "$@"' "$@"
fi
echo "in_loopback_namespace: cannot make a network namespace (needs root)" >&2
exit 1
