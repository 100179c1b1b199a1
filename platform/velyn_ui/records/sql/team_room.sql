-- The team room's schema on PostgreSQL, run by the owner role (psql -v ON_ERROR_STOP=1).
--
-- Versioned and idempotent: each step runs once, recorded in velyn.schema_version;
-- running the file again changes nothing. The owner role owns every object; viewers
-- connect as member roles (members of velyn_member) that own nothing, may read and
-- append only, and see only the workspaces the memberships table names for them.
-- FORCE ROW LEVEL SECURITY holds the owner to the policies too.
--
-- Notifications carry no payload: LISTEN is not permission-checked, so a channel
-- name and an empty payload are all that anyone listening learns.

CREATE SCHEMA IF NOT EXISTS velyn;
CREATE TABLE IF NOT EXISTS velyn.schema_version(version integer PRIMARY KEY);

DO $migrate$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM velyn.schema_version WHERE version = 1) THEN
    CREATE TABLE velyn.workspaces(
      id text PRIMARY KEY CHECK (octet_length(id) BETWEEN 1 AND 200));

    CREATE TABLE velyn.memberships(
      workspace text NOT NULL REFERENCES velyn.workspaces(id),
      role name NOT NULL,
      PRIMARY KEY (workspace, role));

    -- One row per change of a record. The hash is the SHA-256 of the bytes, so a
    -- row can never claim another change's place; `tx` lets readers re-read what
    -- was still being committed when they last read (the cursor may commit out
    -- of order under concurrent writers).
    CREATE TABLE velyn.changes(
      workspace text NOT NULL REFERENCES velyn.workspaces(id),
      record bytea NOT NULL CHECK (octet_length(record) = 16),
      hash bytea NOT NULL,
      bytes bytea NOT NULL CHECK (octet_length(bytes) <= 67108864),
      cursor bigserial NOT NULL,
      tx xid8 NOT NULL DEFAULT pg_current_xact_id(),
      PRIMARY KEY (workspace, record, hash),
      CONSTRAINT changes_hash_matches CHECK (hash = sha256(bytes)));
    CREATE INDEX changes_by_cursor ON velyn.changes(workspace, cursor);
    CREATE INDEX changes_by_tx ON velyn.changes(workspace, tx);

    -- Imported files, content-addressed (64 lower-case hex digits of SHA-256),
    -- within the import size limit.
    CREATE TABLE velyn.blobs(
      workspace text NOT NULL REFERENCES velyn.workspaces(id),
      hash text NOT NULL CHECK (hash ~ '^[0-9a-f]{64}$'),
      bytes bytea NOT NULL CHECK (octet_length(bytes) BETWEEN 1 AND 67108864),
      PRIMARY KEY (workspace, hash),
      CONSTRAINT blobs_hash_matches CHECK (hash = encode(sha256(bytes), 'hex')));

    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'velyn_member') THEN
      CREATE ROLE velyn_member NOLOGIN;
    END IF;
    GRANT USAGE ON SCHEMA velyn TO velyn_member;
    GRANT SELECT ON velyn.workspaces, velyn.memberships TO velyn_member;
    GRANT SELECT, INSERT ON velyn.changes, velyn.blobs TO velyn_member;
    GRANT USAGE ON SEQUENCE velyn.changes_cursor_seq TO velyn_member;

    ALTER TABLE velyn.workspaces ENABLE ROW LEVEL SECURITY;
    ALTER TABLE velyn.workspaces FORCE ROW LEVEL SECURITY;
    ALTER TABLE velyn.memberships ENABLE ROW LEVEL SECURITY;
    ALTER TABLE velyn.memberships FORCE ROW LEVEL SECURITY;
    ALTER TABLE velyn.changes ENABLE ROW LEVEL SECURITY;
    ALTER TABLE velyn.changes FORCE ROW LEVEL SECURITY;
    ALTER TABLE velyn.blobs ENABLE ROW LEVEL SECURITY;
    ALTER TABLE velyn.blobs FORCE ROW LEVEL SECURITY;

    -- The owner administers workspaces and memberships (scripts/teamroom grant);
    -- it reads no changes or blobs of any workspace.
    EXECUTE format('CREATE POLICY owner_admin ON velyn.workspaces TO %I USING (true) WITH CHECK (true)',
                   current_user);
    EXECUTE format('CREATE POLICY owner_admin ON velyn.memberships TO %I USING (true) WITH CHECK (true)',
                   current_user);

    -- A member sees its own memberships and the workspaces they name.
    CREATE POLICY own_rows ON velyn.memberships FOR SELECT TO velyn_member
      USING (role = current_user);
    CREATE POLICY member_of ON velyn.workspaces FOR SELECT TO velyn_member
      USING (EXISTS (SELECT 1 FROM velyn.memberships m WHERE m.workspace = id AND m.role = current_user));

    CREATE POLICY member_reads ON velyn.changes FOR SELECT TO velyn_member
      USING (EXISTS (SELECT 1 FROM velyn.memberships m
                     WHERE m.workspace = changes.workspace AND m.role = current_user));
    CREATE POLICY member_appends ON velyn.changes FOR INSERT TO velyn_member
      WITH CHECK (EXISTS (SELECT 1 FROM velyn.memberships m
                          WHERE m.workspace = changes.workspace AND m.role = current_user));
    CREATE POLICY member_reads ON velyn.blobs FOR SELECT TO velyn_member
      USING (EXISTS (SELECT 1 FROM velyn.memberships m
                     WHERE m.workspace = blobs.workspace AND m.role = current_user));
    CREATE POLICY member_appends ON velyn.blobs FOR INSERT TO velyn_member
      WITH CHECK (EXISTS (SELECT 1 FROM velyn.memberships m
                          WHERE m.workspace = blobs.workspace AND m.role = current_user));

    CREATE FUNCTION velyn.notify_changes() RETURNS trigger LANGUAGE plpgsql AS $fn$
    BEGIN
      PERFORM pg_notify('velyn_changes', '');
      RETURN NULL;
    END
    $fn$;
    CREATE TRIGGER changes_notify AFTER INSERT ON velyn.changes
      FOR EACH STATEMENT EXECUTE FUNCTION velyn.notify_changes();
    CREATE TRIGGER blobs_notify AFTER INSERT ON velyn.blobs
      FOR EACH STATEMENT EXECUTE FUNCTION velyn.notify_changes();

    INSERT INTO velyn.schema_version VALUES (1);
  END IF;
END
$migrate$;
