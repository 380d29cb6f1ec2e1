-- The shared journal's server functions as the first version of the program set them
-- up, kept so that the upgrade to the current one is tested against the real thing.
--
-- The shared journal of a command post's stations, on PostgreSQL.
--
-- Run once by the database's owner in the database the service `funkprotokoll`
-- names, for instance:
--   createdb funkprotokoll
--   psql -v ON_ERROR_STOP=1 -d funkprotokoll -f funkprotokoll-server.sql
--   psql -d funkprotokoll -c "ALTER ROLE funkprotokoll LOGIN PASSWORD '…'"
--
-- The stations log in as the role `funkprotokoll`, which may only call the
-- functions below and read the operations, their pieces and the addenda. Every
-- write goes through a function that checks the holder number it carries (the
-- fencing token): a station that lost an operation to another one can no longer
-- write into it; what it sends is kept beside the operation as an addendum.
--
-- The holder of an operation keeps a session-level advisory lock on it for as
-- long as its connection lives; an operation that no one holds can be taken over.

BEGIN;

CREATE SCHEMA funkprotokoll;

CREATE TABLE funkprotokoll.operation (
    id uuid PRIMARY KEY,
    number bigint GENERATED ALWAYS AS IDENTITY UNIQUE, -- as funkprotokoll-archiv --server names it
    station text NOT NULL,            -- the station that holds it (its host name)
    begun text NOT NULL,              -- the timestamp text of its first start
    begun_iso text NOT NULL,          -- the same moment, ISO 8601, the station's local time
    base_font text NOT NULL DEFAULT '',
    holder bigint NOT NULL DEFAULT 1 CHECK (holder >= 1),
    pieces bigint NOT NULL DEFAULT 0, -- the highest sequence number written
    saved_pieces bigint NOT NULL DEFAULT 0,
    ended boolean NOT NULL DEFAULT false,
    declined boolean NOT NULL DEFAULT false,
    lines integer NOT NULL DEFAULT 0,
    location text NOT NULL DEFAULT '',
    keyword text NOT NULL DEFAULT '',
    state bytea,
    changed timestamptz NOT NULL DEFAULT now()
);

-- A piece's text is kept as the stations keep it, UTF-16 (little-endian), so that
-- every character comes back as it was written. The pieces and the addenda are
-- written by the functions below alone, each after it has found and locked its
-- operation's row; a foreign key would check that again for every piece, at several
-- times the cost of the piece itself.
CREATE TABLE funkprotokoll.piece (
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
CREATE TABLE funkprotokoll.addendum (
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

CREATE TABLE funkprotokoll.addendum_state (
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

-- The advisory lock's key of an operation: the first 64 bits of its id.
CREATE FUNCTION funkprotokoll.lock_key(p_id uuid) RETURNS bigint
LANGUAGE sql IMMUTABLE STRICT
SET search_path = pg_catalog, pg_temp
AS $$ SELECT ('x' || substr(replace(p_id::text, '-', ''), 1, 16))::bit(64)::bigint $$;

-- Whether some session holds an operation's lock.
CREATE FUNCTION funkprotokoll.is_held(p_id uuid) RETURNS boolean
LANGUAGE sql STABLE STRICT SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
    SELECT EXISTS (
        SELECT 1 FROM pg_locks
        WHERE locktype = 'advisory' AND granted AND objsubid = 1
          AND database = (SELECT oid FROM pg_database WHERE datname = current_database())
          AND ((classid::bigint << 32) | objid::bigint) = funkprotokoll.lock_key(p_id))
$$;

-- Begins an operation on the server, held by this session, or finds it again
-- (a station resending after a lost connection). Returns the holder number the
-- server knows; a station whose own is lower has lost the operation.
CREATE FUNCTION funkprotokoll.begin_operation(
    p_id uuid, p_station text, p_begun text, p_begun_iso text, p_base_font text)
RETURNS bigint
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    v_holder bigint;
BEGIN
    INSERT INTO funkprotokoll.operation (id, station, begun, begun_iso, base_font)
    VALUES (p_id, p_station, p_begun, p_begun_iso, p_base_font)
    ON CONFLICT (id) DO NOTHING;
    SELECT holder INTO v_holder FROM funkprotokoll.operation WHERE id = p_id;
    RETURN v_holder;
END
$$;

-- Takes the operation's lock again after a new connection, when the holder number
-- is still the caller's. 'held': it is this session's; 'busy': another session
-- holds the lock (perhaps the caller's own old one, which the server has not yet
-- found dead); 'lost': another station has taken the operation over.
CREATE FUNCTION funkprotokoll.hold(p_id uuid, p_holder bigint) RETURNS text
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    v_holder bigint;
BEGIN
    SELECT holder INTO v_holder FROM funkprotokoll.operation WHERE id = p_id;
    IF v_holder IS NULL THEN
        RAISE EXCEPTION 'unknown operation %', p_id USING ERRCODE = 'no_data_found';
    END IF;
    IF v_holder <> p_holder THEN
        RETURN 'lost';
    END IF;
    IF NOT pg_try_advisory_lock(funkprotokoll.lock_key(p_id)) THEN
        RETURN 'busy';
    END IF;
    -- Taken over between the look and the lock.
    IF (SELECT holder FROM funkprotokoll.operation WHERE id = p_id) <> p_holder THEN
        PERFORM pg_advisory_unlock(funkprotokoll.lock_key(p_id));
        RETURN 'lost';
    END IF;
    RETURN 'held';
END
$$;

-- Takes an operation over for p_station: only when no session holds its lock and
-- its holder number is still the one the station saw when it asked the operator.
-- Of two stations answering at once exactly one gets the lock. Returns the new
-- holder number, or NULL when the operation is held or was taken meanwhile.
CREATE FUNCTION funkprotokoll.take_over(p_id uuid, p_station text, p_seen_holder bigint)
RETURNS bigint
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    v_holder bigint;
BEGIN
    IF NOT pg_try_advisory_lock(funkprotokoll.lock_key(p_id)) THEN
        RETURN NULL;
    END IF;
    UPDATE funkprotokoll.operation
    SET holder = holder + 1, station = p_station, declined = false, changed = now()
    WHERE id = p_id AND holder = p_seen_holder
    RETURNING holder INTO v_holder;
    IF v_holder IS NULL THEN
        PERFORM pg_advisory_unlock(funkprotokoll.lock_key(p_id));
    END IF;
    RETURN v_holder;
END
$$;

-- Appends pieces p_first, p_first + 1, … of an operation in one call. Pieces the
-- server has already are left as they are (a station sends again what it is not
-- sure arrived); a gap before p_first is refused. Returns 'ok', or 'lost' when
-- p_holder is no longer the operation's holder: then the pieces go to the addendum.
CREATE FUNCTION funkprotokoll.add_pieces(
    p_id uuid, p_station text, p_holder bigint, p_first bigint,
    p_texts bytea[], p_ends boolean[], p_styles integer[], p_sizes integer[])
RETURNS text
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    v_holder bigint;
    v_pieces bigint;
    v_count integer := coalesce(cardinality(p_texts), 0);
BEGIN
    IF coalesce(cardinality(p_ends), 0) <> v_count OR coalesce(cardinality(p_styles), 0) <> v_count
       OR coalesce(cardinality(p_sizes), 0) <> v_count THEN
        RAISE EXCEPTION 'pieces of unequal length' USING ERRCODE = 'invalid_parameter_value';
    END IF;
    -- The row lock orders this call against a takeover: once a takeover has
    -- committed, no write of the old holder lands in the log.
    SELECT holder, pieces INTO v_holder, v_pieces
    FROM funkprotokoll.operation WHERE id = p_id FOR UPDATE;
    IF v_holder IS NULL THEN
        RAISE EXCEPTION 'unknown operation %', p_id USING ERRCODE = 'no_data_found';
    END IF;
    IF v_count = 0 THEN
        RETURN CASE WHEN v_holder = p_holder THEN 'ok' ELSE 'lost' END;
    END IF;
    IF v_holder <> p_holder THEN
        INSERT INTO funkprotokoll.addendum
            (operation, station, holder, seq, text, paragraph_end, styles, size)
        SELECT p_id, p_station, p_holder, p_first + u.i - 1, u.t, u.e, u.st, u.sz
        FROM unnest(p_texts, p_ends, p_styles, p_sizes) WITH ORDINALITY AS u (t, e, st, sz, i)
        ON CONFLICT DO NOTHING;
        RETURN 'lost';
    END IF;
    IF p_first < 1 OR p_first > v_pieces + 1 THEN
        RAISE EXCEPTION 'piece % of operation % follows no piece (the last is %)', p_first, p_id, v_pieces
            USING ERRCODE = 'invalid_parameter_value';
    END IF;
    INSERT INTO funkprotokoll.piece (operation, seq, text, paragraph_end, styles, size, holder)
    -- unnest walks the arrays once; a subscript into an array of bytea would walk it
    -- from its start for every piece.
    SELECT p_id, p_first + u.i - 1, u.t, u.e, u.st, u.sz, p_holder
    FROM unnest(p_texts, p_ends, p_styles, p_sizes) WITH ORDINALITY AS u (t, e, st, sz, i)
    ON CONFLICT (operation, seq) DO NOTHING;
    IF p_first + v_count - 1 > v_pieces THEN
        UPDATE funkprotokoll.operation SET pieces = p_first + v_count - 1, changed = now()
        WHERE id = p_id;
        -- Told when the transaction commits, to every session that listens.
        PERFORM pg_notify('funkprotokoll', p_id::text || ' ' || (p_first + v_count - 1)::text);
    END IF;
    RETURN 'ok';
END
$$;

-- The rest of an operation's state: its lines, place, keyword, the window's state,
-- how far it was saved and whether its run ended. Fenced as the pieces are.
CREATE FUNCTION funkprotokoll.set_state(
    p_id uuid, p_station text, p_holder bigint, p_lines integer, p_location text, p_keyword text,
    p_state bytea, p_saved_pieces bigint, p_ended boolean)
RETURNS text
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
    v_holder bigint;
BEGIN
    SELECT holder INTO v_holder FROM funkprotokoll.operation WHERE id = p_id FOR UPDATE;
    IF v_holder IS NULL THEN
        RAISE EXCEPTION 'unknown operation %', p_id USING ERRCODE = 'no_data_found';
    END IF;
    IF v_holder <> p_holder THEN
        INSERT INTO funkprotokoll.addendum_state
            (operation, station, holder, lines, location, keyword, state)
        VALUES (p_id, p_station, p_holder, p_lines, p_location, p_keyword, p_state)
        ON CONFLICT (operation, station, holder) DO UPDATE
        SET lines = excluded.lines, location = excluded.location, keyword = excluded.keyword,
            state = excluded.state, refused = now();
        RETURN 'lost';
    END IF;
    UPDATE funkprotokoll.operation
    SET lines = p_lines, location = p_location, keyword = p_keyword, state = p_state,
        saved_pieces = p_saved_pieces, ended = p_ended, changed = now()
    WHERE id = p_id;
    RETURN 'ok';
END
$$;

-- A station's operator answered "Nein" to taking the operation over; asked again
-- only after another takeover.
CREATE FUNCTION funkprotokoll.decline(p_id uuid, p_seen_holder bigint) RETURNS boolean
LANGUAGE sql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
    WITH d AS (
        UPDATE funkprotokoll.operation SET declined = true
        WHERE id = p_id AND holder = p_seen_holder
        RETURNING 1)
    SELECT EXISTS (SELECT 1 FROM d)
$$;

-- The operations another station may offer to take over: something after the
-- last save, not declined, and no session holds them.
CREATE FUNCTION funkprotokoll.unheld()
RETURNS TABLE (id uuid, station text, begun text, location text, lines integer, holder bigint,
               pieces bigint)
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
    SELECT o.id, o.station, o.begun, o.location, o.lines, o.holder, o.pieces
    FROM funkprotokoll.operation o
    WHERE o.saved_pieces < o.pieces AND NOT o.declined AND NOT funkprotokoll.is_held(o.id)
    ORDER BY o.begun_iso DESC
$$;

-- The stations' role: the functions above, reading, nothing else.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'funkprotokoll') THEN
        CREATE ROLE funkprotokoll NOLOGIN;
    END IF;
END
$$;

-- Temporary tables are no need of the stations either; the database is the
-- program's own.
DO $$
BEGIN
    EXECUTE format('REVOKE TEMPORARY ON DATABASE %I FROM PUBLIC', current_database());
END
$$;
REVOKE ALL ON SCHEMA funkprotokoll FROM PUBLIC;
REVOKE ALL ON ALL TABLES IN SCHEMA funkprotokoll FROM PUBLIC;
REVOKE ALL ON ALL FUNCTIONS IN SCHEMA funkprotokoll FROM PUBLIC;
GRANT USAGE ON SCHEMA funkprotokoll TO funkprotokoll;
GRANT SELECT ON funkprotokoll.operation, funkprotokoll.piece, funkprotokoll.addendum,
    funkprotokoll.addendum_state TO funkprotokoll;
GRANT EXECUTE ON FUNCTION
    funkprotokoll.is_held(uuid),
    funkprotokoll.begin_operation(uuid, text, text, text, text),
    funkprotokoll.hold(uuid, bigint),
    funkprotokoll.take_over(uuid, text, bigint),
    funkprotokoll.add_pieces(uuid, text, bigint, bigint, bytea[], boolean[], integer[], integer[]),
    funkprotokoll.set_state(uuid, text, bigint, integer, text, text, bytea, bigint, boolean),
    funkprotokoll.decline(uuid, bigint),
    funkprotokoll.unheld()
TO funkprotokoll;

COMMIT;
