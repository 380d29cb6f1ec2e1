#!/bin/sh
# The server's functions as a station's or a reader's own login role calls them with
# psql, as a hostile client with one laptop's password would: a station writes only
# into the operation it holds, under its current holder number; everything else it
# tries is refused with a clear error, stores nothing and leaves the holder as it was.
# The reading role lists, exports and follows, and nothing else. Then the upgrade of a
# database of the first version, and folgen under a flood of notifications.
#
#   scripts/pg run tests/server/test_roles.sh REPO ARCHIVE_TOOL WORK
set -eu

repo=$1
tool=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"; [ -z "${follower:-}" ] || kill "$follower" 2>/dev/null || true; [ -z "${sleeper:-}" ] || kill "$sleeper" 2>/dev/null || true' EXIT
PSQL=/usr/lib/postgresql/15/bin/psql
# The server speaks C (scripts/pg), and so does psql here.
export LC_ALL=C.UTF-8 LANG=C.UTF-8
unset LANGUAGE

failures=0
fail() {
    echo "FEHLER: $*" >&2
    failures=$((failures + 1))
}

# psql as a role; its output (one value a line) on stdout, its errors in $work/err.
as() {
    role=$1
    shift
    "$PSQL" -X -q -t -A -v ON_ERROR_STOP=1 "service=funkprotokoll user=$role" "$@" 2>"$work/err"
}
admin() {
    "$PSQL" -X -q -t -A -v ON_ERROR_STOP=1 "$FUNK_PG_ADMIN" "$@"
}

# refused WHAT ROLE PATTERN SQL: the server refuses SQL from ROLE with an error that
# matches PATTERN.
refused() {
    what=$1
    role=$2
    pattern=$3
    sql=$4
    if as "$role" -c "$sql" >"$work/out"; then
        fail "$what: $role durfte es ($(cat "$work/out"))"
    elif ! grep -q -E -- "$pattern" "$work/err"; then
        fail "$what: unklare Fehlermeldung: $(cat "$work/err")"
    fi
}

# same WHAT SQL EXPECTED: the admin's answer to SQL is EXPECTED.
same() {
    got=$(admin -c "$2")
    [ "$got" = "$3" ] || fail "$1: »$got« statt »$3«"
}

A=platz-nord
B=platz-sued
C=platz-ost
R=funkprotokoll_lesen
X=00000000-0000-4000-8000-00000000000a
denied='permission denied|does not hold|must be a member|insufficient'

# Platz Nord begins operation X, holds it and writes two pieces and its state.
as $A -c "SELECT funkprotokoll.begin_operation('$X', '05.01.2027 03:00:00', '2027-01-05T03:00:00', 'Courier New,10')" >/dev/null ||
    fail "begin: $(cat "$work/err")"
[ "$(as $A -c "SELECT funkprotokoll.hold('$X', 1)")" = held ] || fail "hold: $(cat "$work/err")"
[ "$(as $A -c "SELECT funkprotokoll.add_pieces('$X', 1, 1, ARRAY['\\x6100'::bytea, '\\x6200'], ARRAY[true, true], ARRAY[-1, -1], ARRAY[0, 0])")" = ok ] ||
    fail "add_pieces: $(cat "$work/err")"
[ "$(as $A -c "SELECT funkprotokoll.set_state('$X', 1, 2, 'Bahnhof', 'B3', NULL, 0, false)")" = ok ] ||
    fail "set_state: $(cat "$work/err")"
same "Platz des Einsatzes" "SELECT station FROM funkprotokoll.operation WHERE id = '$X'" $A

log_is_untouched() {
    same "$1: Einträge" "SELECT string_agg(seq || ':' || encode(text, 'hex'), ',' ORDER BY seq) FROM funkprotokoll.piece WHERE operation = '$X'" "1:6100,2:6200"
    same "$1: Nachtrag" "SELECT count(*) FROM funkprotokoll.addendum" 0
    same "$1: Zustand" "SELECT holder || ' ' || station || ' ' || location || ' ' || saved_pieces || ' ' || ended || ' ' || declined || ' ' || (lease_until > now()) FROM funkprotokoll.operation WHERE id = '$X'" "1 $A Bahnhof 0 false false true"
}

# Another station forging entries, under the holder's number or a higher one.
refused "fremde Einträge" $B "$denied" \
    "SELECT funkprotokoll.add_pieces('$X', 1, 3, ARRAY['\\x6600'::bytea], ARRAY[true], ARRAY[-1], ARRAY[0])"
refused "fremde Einträge mit höherer Haltenummer" $B "$denied" \
    "SELECT funkprotokoll.add_pieces('$X', 2, 3, ARRAY['\\x6600'::bytea], ARRAY[true], ARRAY[-1], ARRAY[0])"
refused "eigene Einträge mit höherer Haltenummer" $A "$denied" \
    "SELECT funkprotokoll.add_pieces('$X', 2, 3, ARRAY['\\x6600'::bytea], ARRAY[true], ARRAY[-1], ARRAY[0])"
# Saving, ending or changing another's operation.
refused "fremder Zustand, gespeichert, beendet" $B "$denied" \
    "SELECT funkprotokoll.set_state('$X', 1, 9, 'GEFÄLSCHT', 'X', NULL, 2, true)"
refused "fremde Haltenummer erneuern" $B "$denied" "SELECT funkprotokoll.hold('$X', 1)"
refused "fremde Haltenummer freigeben" $B "$denied" "SELECT funkprotokoll.release('$X', 1)"
# Taking over an operation whose lease runs.
refused "gehaltenen Einsatz übernehmen" $B "is held by station" "SELECT funkprotokoll.take_over('$X', 1)"
refused "eigenen Einsatz übernehmen (Haltenummer hochzählen)" $A "own" "SELECT funkprotokoll.take_over('$X', 1)"
# Another station's "Nein" hides it from that station alone; it declines nothing.
[ "$(as $B -c "SELECT funkprotokoll.decline('$X', 1)")" = t ] || fail "decline: $(cat "$work/err")"
log_is_untouched "nach den Versuchen von $B"

# Terminating, cancelling or signalling another station's session.
as $A -c "SELECT pg_sleep(60)" >/dev/null 2>&1 &
sleeper=$!
i=0
pid=""
while [ -z "$pid" ] && [ $i -lt 100 ]; do
    pid=$(admin -c "SELECT pid FROM pg_stat_activity WHERE usename = '$A' AND query LIKE '%pg_sleep%' AND pid <> pg_backend_pid()")
    i=$((i + 1))
    [ -n "$pid" ] || sleep 0.1
done
[ -n "$pid" ] || fail "keine Sitzung von $A"
for f in pg_terminate_backend pg_cancel_backend; do
    refused "$f einer fremden Sitzung" $B "must be a member of the role|permission denied" "SELECT $f($pid)"
done
same "die Sitzung von $A lebt" "SELECT count(*) FROM pg_stat_activity WHERE pid = $pid" 1
kill "$sleeper" 2>/dev/null || true
wait "$sleeper" 2>/dev/null || true
sleeper=""

# Nothing but the functions: no table written, nothing created, no large object.
for sql in \
    "INSERT INTO funkprotokoll.piece VALUES ('$X', 3, '\\x', true, -1, 0, 1)" \
    "UPDATE funkprotokoll.operation SET holder = holder + 1" \
    "DELETE FROM funkprotokoll.addendum" \
    "TRUNCATE funkprotokoll.piece" \
    "INSERT INTO funkprotokoll.tenure VALUES ('$X', 2, '$B')" \
    "CREATE TABLE funkprotokoll.other (a integer)" \
    "CREATE TABLE public.other (a integer)" \
    "CREATE TEMPORARY TABLE other (a integer)" \
    "CREATE SCHEMA other" \
    "CREATE FUNCTION public.f() RETURNS int LANGUAGE sql AS 'SELECT 1'" \
    "SELECT lo_create(0)" \
    "SELECT lo_creat(-1)" \
    "SELECT lo_from_bytea(0, '\\x00')" \
    "SELECT funkprotokoll.caller_holds('$X', 1)"; do
    for role in $B $R; do
        refused "$sql" "$role" "permission denied" "$sql"
    done
done
log_is_untouched "nach den Schreibversuchen"

# The reading role reads, and calls none of the writing functions.
[ "$(as $R -c "SELECT count(*) FROM funkprotokoll.piece WHERE operation = '$X'")" = 2 ] || fail "lesen: $(cat "$work/err")"
for sql in \
    "SELECT funkprotokoll.begin_operation('00000000-0000-4000-8000-00000000000b', 'a', 'b', 'c')" \
    "SELECT funkprotokoll.add_pieces('$X', 1, 3, ARRAY['\\x6600'::bytea], ARRAY[true], ARRAY[-1], ARRAY[0])" \
    "SELECT funkprotokoll.set_state('$X', 1, 9, 'X', 'X', NULL, 2, true)" \
    "SELECT funkprotokoll.hold('$X', 1)" \
    "SELECT funkprotokoll.release('$X', 1)" \
    "SELECT funkprotokoll.take_over('$X', 1)" \
    "SELECT funkprotokoll.decline('$X', 1)" \
    "SELECT * FROM funkprotokoll.unheld()"; do
    refused "$sql" $R "permission denied" "$sql"
done
log_is_untouched "nach den Versuchen des Lesers"

# A piece with a number the operation has and other bytes: refused, nothing stored.
[ "$(as $A -c "SELECT funkprotokoll.add_pieces('$X', 1, 2, ARRAY['\\x6700'::bytea, '\\x6300'], ARRAY[true, true], ARRAY[-1, -1], ARRAY[0, 0])")" = differs ] ||
    fail "andere Bytes unter derselben Nummer wurden angenommen: $(cat "$work/err")"
[ "$(as $A -c "SELECT funkprotokoll.add_pieces('$X', 1, 2, ARRAY['\\x6200'::bytea], ARRAY[false], ARRAY[-1], ARRAY[0])")" = differs ] ||
    fail "ein anderes Absatzende unter derselben Nummer wurde angenommen"
log_is_untouched "nach anderen Bytes"

# The reading role lists, exports and follows, through funkprotokoll-archiv.
number=$(admin -c "SELECT number FROM funkprotokoll.operation WHERE id = '$X'")
PGUSER=$R "$tool" --server >"$work/list" 2>"$work/err" || fail "Liste als $R: $(cat "$work/err")"
grep -q "$A" "$work/list" || fail "die Liste nennt $A nicht: $(cat "$work/list")"
PGUSER=$R "$tool" --server rtf "$number" "$work/x.rtf" 2>"$work/err" || fail "rtf als $R: $(cat "$work/err")"
[ -s "$work/x.rtf" ] || fail "rtf als $R ist leer"

# folgen under a flood of notifications on the channel, from another station, that
# say what is not so: it reads the log on each wake-up, and shows each entry once.
: >"$work/followed"
PGUSER=$R "$tool" --server folgen "$number" >"$work/followed" 2>"$work/followed.err" &
follower=$!
i=0
until [ "$(wc -l <"$work/followed")" -ge 2 ] || [ $i -ge 300 ]; do
    i=$((i + 1))
    sleep 0.1
done
[ "$(cat "$work/followed")" = "$(printf 'a\nb')" ] || fail "folgen zeigt »$(cat "$work/followed")«"
cpu() { awk '{ print $14 + $15 }' "/proc/$follower/stat"; }
before=$(cpu)
as $B -c "SELECT count(pg_notify('funkprotokoll', '$X ' || g)) FROM generate_series(1, 100000) g" >/dev/null ||
    fail "Flut: $(cat "$work/err")"
# Until the flood is through: its CPU time stands still for a second.
after=$(cpu)
i=0
while sleep 1 && [ "$(cpu)" != "$after" ] && [ $i -lt 30 ]; do
    after=$(cpu)
    i=$((i + 1))
done
# The next entry is shown, woken by its notification, which says nothing but the
# operation.
as $A -c "SELECT funkprotokoll.add_pieces('$X', 1, 3, ARRAY['\\x6300'::bytea], ARRAY[true], ARRAY[-1], ARRAY[0])" >/dev/null
i=0
until [ "$(wc -l <"$work/followed")" -ge 3 ] || [ $i -ge 300 ]; do
    i=$((i + 1))
    sleep 0.1
done
ticks=$(getconf CLK_TCK)
echo "folgen: $((after - before)) Ticks zu 1/$ticks s Rechenzeit für 100000 Benachrichtigungen"
[ "$(cat "$work/followed")" = "$(printf 'a\nb\nc')" ] || fail "folgen zeigt nach der Flut »$(cat "$work/followed")«"
kill "$follower"
wait "$follower" 2>/dev/null || true
follower=""

# Its lease run out, another station may take it over, once: the holder number the
# server gives, and no more by taking it again.
admin -c "UPDATE funkprotokoll.operation SET lease_until = now() - interval '1 second' WHERE id = '$X'"
[ "$(as $B -c "SELECT funkprotokoll.take_over('$X', 1)")" = 2 ] || fail "Übernahme: $(cat "$work/err")"
refused "zweite Übernahme derselben Station" $B "own" "SELECT funkprotokoll.take_over('$X', 2)"
as $B -c "SELECT funkprotokoll.release('$X', 2)" >/dev/null
refused "Übernahme nach eigener Freigabe" $B "own" "SELECT funkprotokoll.take_over('$X', 2)"
[ -z "$(as $C -c "SELECT funkprotokoll.take_over('$X', 1)")" ] || fail "Übernahme mit alter Haltenummer"
same "Haltenummer" "SELECT holder || ' ' || station FROM funkprotokoll.operation WHERE id = '$X'" "2 $B"
# The station that lost it writes into its addendum, under its own name, not the log.
[ "$(as $A -c "SELECT funkprotokoll.add_pieces('$X', 1, 4, ARRAY['\\x6400'::bytea], ARRAY[true], ARRAY[-1], ARRAY[0])")" = lost ] ||
    fail "Nachtrag: $(cat "$work/err")"
same "Nachtrag" "SELECT station || ' ' || holder || ' ' || seq FROM funkprotokoll.addendum" "$A 1 4"
refused "Nachtrag unter einer nie gehaltenen Nummer" $C "$denied" \
    "SELECT funkprotokoll.add_pieces('$X', 1, 4, ARRAY['\\x6400'::bytea], ARRAY[true], ARRAY[-1], ARRAY[0])"

# The upgrade: a database of the first version, written by its shared role, comes up
# to date in one go, keeps every entry and number, and the shared role may do nothing.
admin -c "CREATE DATABASE funk_alt" >/dev/null
old="$(echo "$FUNK_PG_ADMIN" | sed 's/dbname=funkprotokoll/dbname=funk_alt/')"
"$PSQL" -X -q -v ON_ERROR_STOP=1 "$old" -f "$repo/tests/server/funkprotokoll-server-1.sql" >/dev/null 2>&1 ||
    fail "die erste Fassung lässt sich nicht einrichten"
Y=00000000-0000-4000-8000-00000000000c
# As the first version's README had it.
"$PSQL" -X -q "$old" -c "ALTER ROLE funkprotokoll LOGIN" >/dev/null
"$PSQL" -X -q -t -A -v ON_ERROR_STOP=1 "$old" >/dev/null 2>"$work/err" <<EOF || fail "die erste Fassung schreibt nicht: $(cat "$work/err")"
SET ROLE funkprotokoll;
SELECT funkprotokoll.begin_operation('$Y', '$A', 'a', '2027-01-01T00:00:00', 'f');
SELECT funkprotokoll.begin_operation('$Y', '$A', 'a', '2027-01-01T00:00:00', 'f');
SELECT funkprotokoll.add_pieces('$Y', '$A', 1, 1, ARRAY['\\x6100'::bytea, '\\x6200'], ARRAY[true, true], ARRAY[-1, -1], ARRAY[0, 0]);
SELECT funkprotokoll.take_over('$Y', '$B', 1);
SELECT funkprotokoll.add_pieces('$Y', '$A', 1, 3, ARRAY['\\x6300'::bytea], ARRAY[true], ARRAY[-1], ARRAY[0]);
EOF
# The first version keeps no version of its own: the tool names it as the first.
echo "[funkprotokoll]" >"$work/alt.conf"
echo "$old" | tr ' ' '\n' >>"$work/alt.conf"
if PGSERVICEFILE="$work/alt.conf" "$tool" --server >"$work/list" 2>"$work/err"; then
    fail "die Liste der ersten Fassung geht durch"
fi
[ "$(cat "$work/err")" = "funkprotokoll-archiv: Der Server hat das gemeinsame Einsatzprotokoll in Fassung 1, dieses Programm braucht Fassung 2; bitte scripts/funkprotokoll-server.sql auf dem Server einspielen." ] ||
    fail "die erste Fassung heißt: »$(cat "$work/err")«"
"$PSQL" -X -q -v ON_ERROR_STOP=1 "$old" -f "$repo/scripts/funkprotokoll-server.sql" >/dev/null 2>"$work/err" ||
    fail "das Update scheitert: $(cat "$work/err")"
PGSERVICEFILE="$work/alt.conf" "$tool" --server >"$work/list" 2>"$work/err" ||
    fail "die Liste nach dem Update: $(cat "$work/err")"
# A database of a newer version is not taken back by this script.
"$PSQL" -X -q "$old" -c "UPDATE funkprotokoll.setting SET schema_version = 3" >/dev/null
if "$PSQL" -X -q -v ON_ERROR_STOP=1 "$old" -f "$repo/scripts/funkprotokoll-server.sql" >/dev/null 2>&1; then
    fail "das Skript nimmt eine neuere Fassung zurück"
fi
got=$("$PSQL" -X -q -t -A "$old" -c "SELECT schema_version FROM funkprotokoll.setting")
[ "$got" = 3 ] || fail "die neuere Fassung heißt danach $got"
"$PSQL" -X -q "$old" -c "UPDATE funkprotokoll.setting SET schema_version = 2" >/dev/null
# And again: an up-to-date database stays as it is.
"$PSQL" -X -q -v ON_ERROR_STOP=1 "$old" -f "$repo/scripts/funkprotokoll-server.sql" >/dev/null 2>"$work/err" ||
    fail "das zweite Update scheitert: $(cat "$work/err")"
got=$("$PSQL" -X -q -t -A "$old" -c "SELECT number || ' ' || holder || ' ' || station || ' ' || pieces || ' ' || (SELECT count(*) FROM funkprotokoll.piece) || ' ' || (SELECT string_agg(station || holder, ',') FROM funkprotokoll.addendum) || ' ' || (SELECT string_agg(holder || station, ',' ORDER BY holder) FROM funkprotokoll.tenure) FROM funkprotokoll.operation")
[ "$got" = "1 2 $B 2 2 ${A}1 1$A,2$B" ] || fail "nach dem Update: »$got«"
got=$("$PSQL" -X -q -t -A "$old" -c "SELECT rolcanlogin FROM pg_roles WHERE rolname = 'funkprotokoll'")
[ "$got" = f ] || fail "die gemeinsame Rolle meldet sich nach dem Update noch an"
for sql in "SELECT * FROM funkprotokoll.operation" "SELECT funkprotokoll.decline('$Y', 2)"; do
    if "$PSQL" -X -q -t -A -v ON_ERROR_STOP=1 "$old" -c "SET ROLE funkprotokoll; $sql" >/dev/null 2>&1; then
        fail "die gemeinsame Rolle darf nach dem Update: $sql"
    fi
done

if [ $failures -gt 0 ]; then
    echo "$failures Fehler" >&2
    exit 1
fi
echo "Jede Rolle darf nur, was ihr zusteht."
