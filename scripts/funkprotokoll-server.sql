-- The shared journal of a command post's stations, on PostgreSQL.
--
-- Run by the database's owner in the database the service `funkprotokoll` names, once
-- to set it up and again after an update of the program: it brings a database of an
-- earlier version up to date in one transaction and leaves one that is up to date as
-- it is. For instance:
--   createdb funkprotokoll
--   psql -v ON_ERROR_STOP=1 -d funkprotokoll -f funkprotokoll-server.sql
-- Then a login role for each station, named as the station (its host name), in the
-- group `funkprotokoll_platz`, and its password:
--   createuser --role=funkprotokoll_platz --pwprompt platz-nord
-- and, for funkprotokoll-archiv --server and the staff, the reading role:
--   psql -d funkprotokoll -c '\password funkprotokoll_lesen'
--   psql -d funkprotokoll -c 'ALTER ROLE funkprotokoll_lesen LOGIN'
--
-- A station may call the functions below and read the operations; it writes only
-- through the functions, which take its name from its login (session_user), never
-- from what it says, and check that it holds the operation under the operation's
-- current holder number (the fencing token). A station that lost an operation to
-- another one can no longer write into it: what it sends is kept beside the
-- operation as an addendum, under its own name.
--
-- The holder of an operation keeps a lease on it, which its station renews while it
-- runs and which the server keeps across a lost connection or its own restart. An
-- operation whose lease ran out, or whose station let it go at its end, can be taken
-- over by another station.

BEGIN;

CREATE SCHEMA IF NOT EXISTS funkprotokoll;

-- How long a lease lasts after its last renewal: as long as a station may be away
-- (a server restart, a cable pulled and put back) before another station may take
-- its operation over. The stations renew it several times within that.
CREATE TABLE IF NOT EXISTS funkprotokoll.setting (
    one boolean PRIMARY KEY DEFAULT true CHECK (one),
    lease interval NOT NULL DEFAULT interval '30 seconds'
        CHECK (lease >= interval '2 seconds' AND lease <= interval '1 hour')
);
INSERT INTO funkprotokoll.setting DEFAULT VALUES ON CONFLICT DO NOTHING;
-- The version of this schema, which the programs check before anything else: a database
-- without it is of the first version, from before versions were kept. Set at the end,
-- once everything of this version is in place.
ALTER TABLE funkprotokoll.setting ADD COLUMN IF NOT EXISTS schema_version integer NOT NULL DEFAULT 1;
DO $$
BEGIN
    IF (SELECT schema_version FROM funkprotokoll.setting) > 2 THEN
        RAISE EXCEPTION 'this database holds a newer version of the shared journal than this script'
            USING HINT = 'Run the funkprotokoll-server.sql of the newer program.';
    END IF;
END
$$;

CREATE TABLE IF NOT EXISTS funkprotokoll.operation (
    id uuid PRIMARY KEY,
    number bigint GENERATED ALWAYS AS IDENTITY UNIQUE, -- as funkprotokoll-archiv --server names it
    station text NOT NULL,            -- the station that holds it (its login role)
    begun text NOT NULL,              -- the timestamp text of its first start
    begun_iso text NOT NULL,          -- the same moment, ISO 8601, the station's local time
    base_font text NOT NULL DEFAULT '',
    holder bigint NOT NULL DEFAULT 1 CHECK (holder >= 1),
    pieces bigint NOT NULL DEFAULT 0, -- the highest sequence number written
    saved_pieces bigint NOT NULL DEFAULT 0,
    ended boolean NOT NULL DEFAULT false,
    declined boolean NOT NULL DEFAULT false, -- its holder said "Nein" to resuming it
    lines integer NOT NULL DEFAULT 0,
    location text NOT NULL DEFAULT '',
    keyword text NOT NULL DEFAULT '',
    state bytea,
    changed timestamptz NOT NULL DEFAULT now()
);
-- Until when the holder's lease runs (none: let go), and when its station was last
-- heard from.
ALTER TABLE funkprotokoll.operation ADD COLUMN IF NOT EXISTS lease_until timestamptz;
ALTER TABLE funkprotokoll.operation ADD COLUMN IF NOT EXISTS heard timestamptz;
UPDATE funkprotokoll.operation SET heard = changed WHERE heard IS NULL;
ALTER TABLE funkprotokoll.operation ALTER COLUMN heard SET DEFAULT now();
ALTER TABLE funkprotokoll.operation ALTER COLUMN heard SET NOT NULL;

-- A piece's text is kept as the stations keep it, UTF-16 (little-endian), so that
-- every character comes back as it was written. The pieces and the addenda are
-- written by the functions below alone, each after it has found and locked its
-- operation's row; a foreign key would check that again for every piece, at several
-- times the cost of the piece itself.
CREATE TABLE IF NOT EXISTS funkprotokoll.piece (
    operation uuid NOT NULL,
    seq bigint NOT NULL CHECK (seq >= 1),
    text bytea NOT NULL,
    paragraph_end boolean NOT NULL,
    styles integer NOT NULL,
    size integer NOT NULL,
    holder bigint NOT NULL,
    PRIMARY KEY (operation, seq)
);

-- What a station sent after it had lost the operation to another one: never
-- merged into the operation's log, never lost.
CREATE TABLE IF NOT EXISTS funkprotokoll.addendum (
    operation uuid NOT NULL,
    station text NOT NULL,
    holder bigint NOT NULL,
    seq bigint NOT NULL,
    text bytea NOT NULL,
    paragraph_end boolean NOT NULL,
    styles integer NOT NULL,
    size integer NOT NULL,
    refused timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (operation, station, holder, seq)
);

CREATE TABLE IF NOT EXISTS funkprotokoll.addendum_state (
    operation uuid NOT NULL REFERENCES funkprotokoll.operation (id),
    station text NOT NULL,
    holder bigint NOT NULL,
    lines integer NOT NULL,
    location text NOT NULL,
    keyword text NOT NULL,
    state bytea,
    refused timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (operation, station, holder)
);

-- Which station held an operation under which holder number: what a station sends
-- under a number it held once goes to the addendum; under any other it is refused.
CREATE TABLE IF NOT EXISTS funkprotokoll.tenure (
    operation uuid NOT NULL REFERENCES funkprotokoll.operation (id),
    holder bigint NOT NULL,
    station text NOT NULL,
    PRIMARY KEY (operation, holder)
);
INSERT INTO funkprotokoll.tenure (operation, holder, station)
SELECT id, holder, station FROM funkprotokoll.operation
ON CONFLICT DO NOTHING;
INSERT INTO funkprotokoll.tenure (operation, holder, station)
SELECT DISTINCT a.operation, a.holder, a.station FROM funkprotokoll.addendum a
JOIN funkprotokoll.operation o ON o.id = a.operation
ON CONFLICT DO NOTHING;

-- A station's "Nein" to taking an operation over: that station is not asked again
-- until the operation changes hands. The others still are.
CREATE TABLE IF NOT EXISTS funkprotokoll.passed (
    operation uuid NOT NULL REFERENCES funkprotokoll.operation (id),
    station text NOT NULL,
    holder bigint NOT NULL,
    PRIMARY KEY (operation, station, holder)
);
-- A decline of the earlier version hid an operation from every station, whoever
-- declined it; from now on only its holder's own "Nein" does.

-- The functions of the earlier version: the station's name came as an argument,
-- and an advisory lock of the holder's session said it was held.
DROP FUNCTION IF EXISTS funkprotokoll.unheld();
DROP FUNCTION IF EXISTS funkprotokoll.is_held(uuid);
DROP FUNCTION IF EXISTS funkprotokoll.lock_key(uuid);
DROP FUNCTION IF EXISTS funkprotokoll.begin_operation(uuid, text, text, text, text);
DROP FUNCTION IF EXISTS funkprotokoll.hold(uuid, bigint);
DROP FUNCTION IF EXISTS funkprotokoll.take_over(uuid, text, bigint);
DROP FUNCTION IF EXISTS funkprotokoll.add_pieces(uuid, text, bigint, bigint, bytea[], boolean[], integer[],
    integer[]);
DROP FUNCTION IF EXISTS funkprotokoll.set_state(uuid, text, bigint, integer, text, text, bytea, bigint,
    boolean);
DROP FUNCTION IF EXISTS funkprotokoll.decline(uuid, bigint);

-- The lease's length in milliseconds, for the stations to renew it in time.
CREATE OR REPLACE FUNCTION funkprotokoll.lease_ms() RETURNS bigint
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$ SELECT (extract(epoch FROM lease) * 1000)::bigint FROM funkprotokoll.setting $$;

-- Whether an operation's lease runs.
CREATE OR REPLACE FUNCTION funkprotokoll.is_held(p_id uuid) RETURNS boolean
LANGUAGE sql STABLE STRICT SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$ SELECT coalesce((SELECT lease_until > now() FROM funkprotokoll.operation WHERE id = p_id), false) $$;

-- Refuses the caller who does not hold the operation and never held it under
-- p_holder; true when it holds it now, false when it held it under p_holder once and
-- lost it to another station since (what it sends then goes to the addendum). Takes
-- the operation's row lock, which orders every write against a takeover: once a
-- takeover has committed, no write of the old holder lands in the log.
CREATE OR REPLACE FUNCTION funkprotokoll.caller_holds(p_id uuid, p_holder bigint) RETURNS boolean
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    v_holder bigint;
    v_station text;
BEGIN
    SELECT holder, station INTO v_holder, v_station
    FROM funkprotokoll.operation WHERE id = p_id FOR UPDATE;
    IF v_holder IS NULL THEN
        RAISE EXCEPTION 'unknown operation %', p_id USING ERRCODE = 'no_data_found';
    END IF;
    IF v_holder = p_holder AND v_station = session_user THEN
        RETURN true;
    END IF;
    IF p_holder < v_holder AND EXISTS (
        SELECT 1 FROM funkprotokoll.tenure
        WHERE operation = p_id AND holder = p_holder AND station = session_user) THEN
        RETURN false;
    END IF;
    RAISE EXCEPTION 'station % does not hold operation % under holder number %', session_user, p_id, p_holder
        USING ERRCODE = 'insufficient_privilege',
              DETAIL = format('It is held by station %s under holder number %s.', v_station, v_holder);
END
$$;

-- Begins an operation on the server for the calling station, or finds it again (a
-- station resending after a lost connection). Returns the holder number the server
-- knows; a station whose own is lower has lost the operation. A known operation uses
-- up no number of the list.
CREATE OR REPLACE FUNCTION funkprotokoll.begin_operation(
    p_id uuid, p_begun text, p_begun_iso text, p_base_font text)
RETURNS bigint
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    v_holder bigint;
BEGIN
    SELECT holder INTO v_holder FROM funkprotokoll.operation WHERE id = p_id;
    IF v_holder IS NOT NULL THEN
        RETURN v_holder;
    END IF;
    INSERT INTO funkprotokoll.operation (id, station, begun, begun_iso, base_font)
    VALUES (p_id, session_user, p_begun, p_begun_iso, p_base_font)
    ON CONFLICT (id) DO NOTHING
    RETURNING holder INTO v_holder;
    IF v_holder IS NULL THEN
        SELECT holder INTO v_holder FROM funkprotokoll.operation WHERE id = p_id;
    ELSE
        INSERT INTO funkprotokoll.tenure (operation, holder, station) VALUES (p_id, v_holder, session_user);
    END IF;
    RETURN v_holder;
END
$$;

-- Takes or renews the calling station's lease on the operation it holds under
-- p_holder. 'held': the lease runs for another lease_ms(); 'lost': another station
-- has taken the operation over.
CREATE OR REPLACE FUNCTION funkprotokoll.hold(p_id uuid, p_holder bigint) RETURNS text
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
    IF NOT funkprotokoll.caller_holds(p_id, p_holder) THEN
        RETURN 'lost';
    END IF;
    UPDATE funkprotokoll.operation
    SET lease_until = now() + (SELECT lease FROM funkprotokoll.setting), heard = now()
    WHERE id = p_id;
    RETURN 'held';
END
$$;

-- The end of the holder's run: its lease goes, and the operation, when unsaved, is
-- offered to the other stations at once.
CREATE OR REPLACE FUNCTION funkprotokoll.release(p_id uuid, p_holder bigint) RETURNS boolean
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
    IF NOT funkprotokoll.caller_holds(p_id, p_holder) THEN
        RETURN false;
    END IF;
    UPDATE funkprotokoll.operation SET lease_until = NULL, heard = now() WHERE id = p_id;
    RETURN true;
END
$$;

-- Takes an operation over for the calling station: only when its lease ran out and
-- its holder number is still the one the station saw when it asked the operator. Of
-- two stations answering at once exactly one wins. Returns the new holder number,
-- with the lease the caller's, or NULL when another station took it meanwhile. An
-- operation whose lease runs, or the caller's own, is refused.
CREATE OR REPLACE FUNCTION funkprotokoll.take_over(p_id uuid, p_seen_holder bigint)
RETURNS bigint
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    v_op funkprotokoll.operation%ROWTYPE;
    v_holder bigint;
BEGIN
    SELECT * INTO v_op FROM funkprotokoll.operation WHERE id = p_id FOR UPDATE;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'unknown operation %', p_id USING ERRCODE = 'no_data_found';
    END IF;
    IF v_op.holder <> p_seen_holder THEN
        RETURN NULL;
    END IF;
    IF v_op.station = session_user THEN
        RAISE EXCEPTION 'operation % is station %''s own', p_id, session_user
            USING ERRCODE = 'insufficient_privilege',
                  HINT = 'A station goes on with its own operation under its holder number.';
    END IF;
    IF v_op.lease_until > now() THEN
        RAISE EXCEPTION 'operation % is held by station % until %', p_id, v_op.station, v_op.lease_until
            USING ERRCODE = 'lock_not_available';
    END IF;
    UPDATE funkprotokoll.operation
    SET holder = holder + 1, station = session_user, declined = false, changed = now(),
        lease_until = now() + (SELECT lease FROM funkprotokoll.setting), heard = now()
    WHERE id = p_id
    RETURNING holder INTO v_holder;
    INSERT INTO funkprotokoll.tenure (operation, holder, station) VALUES (p_id, v_holder, session_user);
    RETURN v_holder;
END
$$;

-- Appends pieces p_first, p_first + 1, … of an operation in one call. A piece the
-- server has already is left as it is when it is the same (a station sends again what
-- it is not sure arrived); when it is not, nothing of the call is stored and the
-- answer is 'differs'. A gap before p_first is refused. Returns 'ok', or 'lost' when
-- p_holder is no longer the operation's holder: then the pieces go to the addendum.
-- A write is no renewal of the lease: that is hold()'s alone, so that a takeover is
-- decided by the lease, whatever writes are under way.
CREATE OR REPLACE FUNCTION funkprotokoll.add_pieces(
    p_id uuid, p_holder bigint, p_first bigint,
    p_texts bytea[], p_ends boolean[], p_styles integer[], p_sizes integer[])
RETURNS text
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    v_pieces bigint;
    v_count integer := coalesce(cardinality(p_texts), 0);
BEGIN
    IF coalesce(cardinality(p_ends), 0) <> v_count OR coalesce(cardinality(p_styles), 0) <> v_count
       OR coalesce(cardinality(p_sizes), 0) <> v_count THEN
        RAISE EXCEPTION 'pieces of unequal length' USING ERRCODE = 'invalid_parameter_value';
    END IF;
    IF NOT funkprotokoll.caller_holds(p_id, p_holder) THEN
        IF v_count = 0 THEN
            RETURN 'lost';
        END IF;
        IF EXISTS (
            SELECT 1 FROM funkprotokoll.addendum a
            JOIN unnest(p_texts, p_ends, p_styles, p_sizes) WITH ORDINALITY AS u (t, e, st, sz, i)
              ON a.seq = p_first + u.i - 1
            WHERE a.operation = p_id AND a.station = session_user AND a.holder = p_holder
              AND (a.text, a.paragraph_end, a.styles, a.size) IS DISTINCT FROM (u.t, u.e, u.st, u.sz)) THEN
            RETURN 'differs';
        END IF;
        INSERT INTO funkprotokoll.addendum
            (operation, station, holder, seq, text, paragraph_end, styles, size)
        SELECT p_id, session_user, p_holder, p_first + u.i - 1, u.t, u.e, u.st, u.sz
        FROM unnest(p_texts, p_ends, p_styles, p_sizes) WITH ORDINALITY AS u (t, e, st, sz, i)
        ON CONFLICT DO NOTHING;
        RETURN 'lost';
    END IF;
    SELECT pieces INTO v_pieces FROM funkprotokoll.operation WHERE id = p_id;
    IF v_count = 0 THEN
        RETURN 'ok';
    END IF;
    IF p_first < 1 OR p_first > v_pieces + 1 THEN
        RAISE EXCEPTION 'piece % of operation % follows no piece (the last is %)', p_first, p_id, v_pieces
            USING ERRCODE = 'invalid_parameter_value';
    END IF;
    IF p_first <= v_pieces AND EXISTS (
        SELECT 1 FROM funkprotokoll.piece p
        JOIN unnest(p_texts, p_ends, p_styles, p_sizes) WITH ORDINALITY AS u (t, e, st, sz, i)
          ON p.seq = p_first + u.i - 1
        WHERE p.operation = p_id
          AND (p.text, p.paragraph_end, p.styles, p.size) IS DISTINCT FROM (u.t, u.e, u.st, u.sz)) THEN
        RETURN 'differs';
    END IF;
    INSERT INTO funkprotokoll.piece (operation, seq, text, paragraph_end, styles, size, holder)
    -- unnest walks the arrays once; a subscript into an array of bytea would walk it
    -- from its start for every piece.
    SELECT p_id, p_first + u.i - 1, u.t, u.e, u.st, u.sz, p_holder
    FROM unnest(p_texts, p_ends, p_styles, p_sizes) WITH ORDINALITY AS u (t, e, st, sz, i)
    WHERE p_first + u.i - 1 > v_pieces;
    UPDATE funkprotokoll.operation
    SET pieces = greatest(pieces, p_first + v_count - 1), changed = now(), heard = now()
    WHERE id = p_id;
    IF p_first + v_count - 1 > v_pieces THEN
        -- Told when the transaction commits, to every session that listens: a wake-up
        -- to read, nothing a reader takes for true (any client may notify).
        PERFORM pg_notify('funkprotokoll', p_id::text);
    END IF;
    RETURN 'ok';
END
$$;

-- The rest of an operation's state: its lines, place, keyword, the window's state,
-- how far it was saved and whether its run ended. Fenced as the pieces are.
CREATE OR REPLACE FUNCTION funkprotokoll.set_state(
    p_id uuid, p_holder bigint, p_lines integer, p_location text, p_keyword text,
    p_state bytea, p_saved_pieces bigint, p_ended boolean)
RETURNS text
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
    IF NOT funkprotokoll.caller_holds(p_id, p_holder) THEN
        INSERT INTO funkprotokoll.addendum_state
            (operation, station, holder, lines, location, keyword, state)
        VALUES (p_id, session_user, p_holder, p_lines, p_location, p_keyword, p_state)
        ON CONFLICT (operation, station, holder) DO UPDATE
        SET lines = excluded.lines, location = excluded.location, keyword = excluded.keyword,
            state = excluded.state, refused = now();
        RETURN 'lost';
    END IF;
    UPDATE funkprotokoll.operation
    SET lines = p_lines, location = p_location, keyword = p_keyword, state = p_state,
        saved_pieces = p_saved_pieces, ended = p_ended, changed = now(), heard = now()
    WHERE id = p_id;
    RETURN 'ok';
END
$$;

-- "Nein" to an operation at the start of a station. Its holder's station declines
-- it for good: no station is offered it any more. Another station passes it over:
-- that station alone is not asked again, until another takeover. False when the
-- holder number is no longer p_seen_holder.
CREATE OR REPLACE FUNCTION funkprotokoll.decline(p_id uuid, p_seen_holder bigint) RETURNS boolean
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    v_holder bigint;
    v_station text;
BEGIN
    SELECT holder, station INTO v_holder, v_station
    FROM funkprotokoll.operation WHERE id = p_id FOR UPDATE;
    IF v_holder IS NULL THEN
        RAISE EXCEPTION 'unknown operation %', p_id USING ERRCODE = 'no_data_found';
    END IF;
    IF v_holder <> p_seen_holder THEN
        RETURN false;
    END IF;
    IF v_station = session_user THEN
        UPDATE funkprotokoll.operation SET declined = true, lease_until = NULL WHERE id = p_id;
    ELSE
        INSERT INTO funkprotokoll.passed (operation, station, holder)
        VALUES (p_id, session_user, v_holder) ON CONFLICT DO NOTHING;
    END IF;
    RETURN true;
END
$$;

-- The operations the calling station may offer to take over: another station's,
-- something after the last save, not declined by its holder nor passed over by the
-- caller, and its lease ran out. heard: when its station was last heard from. A run
-- that wrote no more than the log's opening (its first three pieces) has nothing to
-- go on with, as a station's own archive does not offer it either.
CREATE OR REPLACE FUNCTION funkprotokoll.unheld()
RETURNS TABLE (id uuid, station text, begun text, location text, lines integer, holder bigint,
               pieces bigint, heard timestamptz)
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
    SELECT o.id, o.station, o.begun, o.location, o.lines, o.holder, o.pieces, o.heard
    FROM funkprotokoll.operation o
    WHERE o.saved_pieces < o.pieces AND o.pieces > 3 AND NOT o.declined
      AND (o.lease_until IS NULL OR o.lease_until <= now())
      AND o.station <> session_user
      AND NOT EXISTS (SELECT 1 FROM funkprotokoll.passed p
                      WHERE p.operation = o.id AND p.station = session_user AND p.holder = o.holder)
    ORDER BY o.begun_iso DESC
$$;

-- The roles: the stations' group (each station a login role in it, named as the
-- station) and the readers'.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'funkprotokoll_platz') THEN
        CREATE ROLE funkprotokoll_platz NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'funkprotokoll_lesen') THEN
        CREATE ROLE funkprotokoll_lesen NOLOGIN;
    END IF;
    -- The role all stations of the earlier version shared: its password is on every
    -- laptop of the command post, so it may do nothing here any more.
    IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'funkprotokoll') THEN
        EXECUTE 'REVOKE ALL ON ALL TABLES IN SCHEMA funkprotokoll FROM funkprotokoll';
        EXECUTE 'REVOKE ALL ON ALL FUNCTIONS IN SCHEMA funkprotokoll FROM funkprotokoll';
        EXECUTE 'REVOKE ALL ON SCHEMA funkprotokoll FROM funkprotokoll';
        EXECUTE 'ALTER ROLE funkprotokoll NOLOGIN';
    END IF;
END
$$;

-- Nothing for anyone but what is granted below: no temporary tables, nothing created
-- in any schema of the database, which is the program's own.
DO $$
DECLARE
    v_schema name;
BEGIN
    EXECUTE format('REVOKE TEMPORARY, CREATE ON DATABASE %I FROM PUBLIC', current_database());
    FOR v_schema IN SELECT nspname FROM pg_namespace
                    WHERE nspname NOT IN ('pg_catalog', 'information_schema') AND nspname NOT LIKE 'pg\_%' LOOP
        EXECUTE format('REVOKE CREATE ON SCHEMA %I FROM PUBLIC', v_schema);
    END LOOP;
END
$$;
REVOKE ALL ON SCHEMA funkprotokoll FROM PUBLIC;
REVOKE ALL ON ALL TABLES IN SCHEMA funkprotokoll FROM PUBLIC;
REVOKE ALL ON ALL FUNCTIONS IN SCHEMA funkprotokoll FROM PUBLIC;
ALTER DEFAULT PRIVILEGES IN SCHEMA funkprotokoll REVOKE EXECUTE ON FUNCTIONS FROM PUBLIC;

-- Large objects are stored outside every table, by functions any role may call:
-- only the superuser may take them away (owned by the system, these functions). A
-- non-superuser owner of the database is told the command for the superuser.
DO $$
BEGIN
    IF (SELECT rolsuper FROM pg_roles WHERE rolname = current_user) THEN
        REVOKE EXECUTE ON FUNCTION pg_catalog.lo_creat(integer), pg_catalog.lo_create(oid),
            pg_catalog.lo_from_bytea(oid, bytea), pg_catalog.lo_import(text),
            pg_catalog.lo_import(text, oid), pg_catalog.lo_open(oid, integer) FROM PUBLIC;
    ELSE
        RAISE WARNING 'large objects remain open to every role of this database'
            USING HINT = 'As the superuser, in this database: REVOKE EXECUTE ON FUNCTION lo_creat(integer), '
                         'lo_create(oid), lo_from_bytea(oid, bytea), lo_import(text), lo_import(text, oid), '
                         'lo_open(oid, integer) FROM PUBLIC';
    END IF;
END
$$;

GRANT USAGE ON SCHEMA funkprotokoll TO funkprotokoll_platz, funkprotokoll_lesen;
GRANT SELECT ON funkprotokoll.operation, funkprotokoll.piece, funkprotokoll.addendum,
    funkprotokoll.addendum_state TO funkprotokoll_platz, funkprotokoll_lesen;
GRANT EXECUTE ON FUNCTION
    funkprotokoll.lease_ms(),
    funkprotokoll.is_held(uuid),
    funkprotokoll.begin_operation(uuid, text, text, text),
    funkprotokoll.hold(uuid, bigint),
    funkprotokoll.release(uuid, bigint),
    funkprotokoll.take_over(uuid, bigint),
    funkprotokoll.add_pieces(uuid, bigint, bigint, bytea[], boolean[], integer[], integer[]),
    funkprotokoll.set_state(uuid, bigint, integer, text, text, bytea, bigint, boolean),
    funkprotokoll.decline(uuid, bigint),
    funkprotokoll.unheld()
TO funkprotokoll_platz;
GRANT EXECUTE ON FUNCTION funkprotokoll.is_held(uuid) TO funkprotokoll_lesen;
GRANT SELECT (schema_version) ON funkprotokoll.setting TO funkprotokoll_platz, funkprotokoll_lesen;

-- Kept in step with server::Connection::SchemaVersion.
UPDATE funkprotokoll.setting SET schema_version = 2;

COMMIT;
