#!/bin/sh
# scripts/pg leaves nothing behind, whichever way its caller ends: the command's own
# exit status comes back, and the server and its folder are gone after a normal end,
# a failing command, a TERM, a KILL that no trap sees, a KILL of the process that
# called it, and CTest's timeout, which kills the test with every process below it.
#
#   tests/server/test_pg.sh REPO WORK
set -eu

repo=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FEHLER: $*" >&2
    exit 1
}

# Waits until the folder named in $1 and its postmaster are gone.
gone() {
    dir=$(cat "$1")
    i=0
    while [ -e "$dir" ]; do
        i=$((i + 1))
        [ $i -lt 150 ] || return 1
        sleep 0.1
    done
    for cmdline in /proc/[0-9]*/cmdline; do
        if { tr '\0' ' ' <"$cmdline"; } 2>/dev/null | grep -q -- "$dir/data"; then
            return 1
        fi
    done
}

# The server answers, and a normal end passes the command's status on.
status=0
"$repo/scripts/pg" run sh -c '
    echo "$FUNK_PG_DIR" >"$0/dir"
    /usr/lib/postgresql/15/bin/psql -X -q -t -A "service=funkprotokoll" -c "SELECT current_user" >"$0/user"
    exit 7' "$work" || status=$?
[ $status -eq 7 ] || fail "Exit-Status $status statt 7"
[ "$(cat "$work/user")" = "$(uname -n)" ] || fail "die Rolle dieses Platzes meldet sich nicht an"
gone "$work/dir" || fail "nach dem Ende ist $(cat "$work/dir") noch da"

for signal in TERM KILL; do
    rm -f "$work/dir"
    rm -f "$work/command"
    "$repo/scripts/pg" run sh -c 'echo $$ >"$0/command"; echo "$FUNK_PG_DIR" >"$0/dir"; exec sleep 60' "$work" &
    pid=$!
    i=0
    until [ -s "$work/dir" ]; do
        i=$((i + 1))
        [ $i -lt 300 ] || fail "scripts/pg kommt nicht hoch"
        sleep 0.1
    done
    kill -s $signal $pid
    wait $pid 2>/dev/null || true
    gone "$work/dir" || fail "nach $signal ist $(cat "$work/dir") noch da"
    # After a KILL the command is left to its caller, who ends it.
    command=$(cat "$work/command")
    if [ $signal = TERM ]; then
        i=0
        while [ -r "/proc/$command/stat" ] && [ "$(cut -d ' ' -f 3 "/proc/$command/stat" 2>/dev/null)" != Z ]; do
            i=$((i + 1))
            [ $i -lt 50 ] || fail "der Befehl läuft nach TERM weiter"
            sleep 0.1
        done
    else
        kill "$command" 2>/dev/null || true
    fi
done
# Its caller killed outright: a shell that runs it and would go on after it.
rm -f "$work/dir" "$work/command"
sh -c '"$0/scripts/pg" run sh -c "echo \$\$ >\"\$0/command\"; echo \"\$FUNK_PG_DIR\" >\"\$0/dir\"; exec sleep 60" "$1"; echo weiter' \
    "$repo" "$work" >/dev/null &
caller=$!
i=0
until [ -s "$work/dir" ]; do
    i=$((i + 1))
    [ $i -lt 300 ] || fail "scripts/pg kommt nicht hoch"
    sleep 0.1
done
kill -KILL $caller
wait $caller 2>/dev/null || true
gone "$work/dir" || fail "nach KILL des Aufrufers ist $(cat "$work/dir") noch da"
command=$(cat "$work/command")
i=0
while [ -r "/proc/$command/stat" ] && [ "$(cut -d ' ' -f 3 "/proc/$command/stat" 2>/dev/null)" != Z ]; do
    i=$((i + 1))
    [ $i -lt 50 ] || fail "der Befehl läuft nach KILL des Aufrufers weiter"
    sleep 0.1
done

# A test under scripts/pg that runs into CTest's timeout.
rm -f "$work/dir"
mkdir -p "$work/project"
cat >"$work/project/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.16)
project(haengt NONE)
enable_testing()
add_test(NAME haengt COMMAND "$repo/scripts/pg" run sh -c [=[echo "\$FUNK_PG_DIR" >"\$0/dir"; exec sleep 600]=] "$work")
set_tests_properties(haengt PROPERTIES TIMEOUT 5)
EOF
cmake -S "$work/project" -B "$work/project/build" >"$work/cmake.log" 2>&1 || fail "cmake: $(cat "$work/cmake.log")"
ctest --test-dir "$work/project/build" >"$work/ctest.log" 2>&1 || true
grep -q -i timeout "$work/ctest.log" || fail "CTest hat den Test nicht abgebrochen: $(cat "$work/ctest.log")"
[ -s "$work/dir" ] || fail "scripts/pg kam unter CTest nicht hoch"
gone "$work/dir" || fail "nach dem Abbruch durch CTest ist $(cat "$work/dir") noch da"
echo "scripts/pg räumt auf."
