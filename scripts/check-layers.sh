#!/bin/sh
# Checks that every include runs downward: a file of one folder includes only headers of its own
# folder and of the floors below it; and that only platform/ includes the system's own headers.
# Prints each include that breaks either rule and exits non-zero when there is one.
set -eu
cd "$(dirname "$0")/.."

# The floors, bottom up; folders on one line share a floor and do not include each other.
floors='platform
shared_state
startup_config
statement_services file_copier
standby_engine
maintenance
controller
operator_windows setup web_status role_tool
program'

floor_of() {
    printf '%s\n' "$floors" | awk -v folder="$1" '{ for (i = 1; i <= NF; i++) if ($i == folder) print NR }'
}

bad=0
for folder in $(printf '%s\n' "$floors"); do
    own=$(floor_of "$folder")
    for file in "$folder"/*.cpp "$folder"/*.h; do
        [ -f "$file" ] || continue
        grep -n '^#include "[a-z_]*/' "$file" | while IFS= read -r line; do
            included=$(printf '%s\n' "$line" | sed 's/^[0-9]*:#include "\([a-z_]*\)\/.*/\1/')
            [ "$included" = "$folder" ] && continue
            other=$(floor_of "$included")
            [ -n "$other" ] || continue
            if [ "$other" -ge "$own" ]; then
                echo "$file:${line%%:*}: includes $included/, which is not below $folder/"
            fi
        done
    done
done > /tmp/check-layers.$$ || true

# The system's interfaces are reached only through platform/, so the rest could be built
# against another platform's layer.
system_headers='^#include <\(sys/\|unistd\.h\|fcntl\.h\|dirent\.h\|netinet/\|arpa/\|net/\|netdb\.h\|ifaddrs\.h\|netpacket/\|linux/\|signal\.h\|poll\.h\|pwd\.h\|grp\.h\|spawn\.h\|termios\.h\|syslog\.h\)'
for folder in $(printf '%s\n' "$floors"); do
    [ "$folder" = platform ] && continue
    for file in "$folder"/*.cpp "$folder"/*.h; do
        [ -f "$file" ] || continue
        grep -n "$system_headers" "$file" | while IFS= read -r line; do
            echo "$file:${line%%:*}: includes a system header; only platform/ may"
        done
    done
done >> /tmp/check-layers.$$ || true
if [ -s /tmp/check-layers.$$ ]; then
    cat /tmp/check-layers.$$
    bad=1
fi
rm -f /tmp/check-layers.$$
exit "$bad"
