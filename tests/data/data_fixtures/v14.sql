CREATE TABLE contacts (id TEXT PRIMARY KEY, nickname TEXT NOT NULL, handle TEXT NOT NULL,
  online INTEGER NOT NULL DEFAULT 0, account_id TEXT, unread INTEGER NOT NULL DEFAULT 0,
  sort_ts INTEGER NOT NULL DEFAULT 0);
CREATE TABLE messages (id TEXT NOT NULL, contact_id TEXT NOT NULL, body TEXT NOT NULL,
  mine INTEGER NOT NULL, ts INTEGER NOT NULL, view_once INTEGER NOT NULL DEFAULT 0,
  status INTEGER NOT NULL DEFAULT 3, wire_id TEXT, read_receipt_sent INTEGER NOT NULL DEFAULT 0,
  server_id TEXT, PRIMARY KEY (contact_id, id));
ALTER TABLE messages ADD COLUMN viewed INTEGER NOT NULL DEFAULT 0;
ALTER TABLE messages ADD COLUMN reply_text TEXT;
ALTER TABLE messages ADD COLUMN deleted INTEGER NOT NULL DEFAULT 0;
ALTER TABLE messages ADD COLUMN reaction TEXT;
ALTER TABLE messages ADD COLUMN media_kind INTEGER NOT NULL DEFAULT 0;
ALTER TABLE messages ADD COLUMN blob_id TEXT;
ALTER TABLE messages ADD COLUMN content_type TEXT;
ALTER TABLE messages ADD COLUMN media_name TEXT;
ALTER TABLE messages ADD COLUMN media_size INTEGER;
ALTER TABLE messages ADD COLUMN media_path TEXT;
ALTER TABLE messages ADD COLUMN media_key TEXT;
ALTER TABLE messages ADD COLUMN edited INTEGER NOT NULL DEFAULT 0;
ALTER TABLE messages ADD COLUMN expires_at INTEGER NOT NULL DEFAULT 0;
ALTER TABLE messages ADD COLUMN system INTEGER NOT NULL DEFAULT 0;
ALTER TABLE messages ADD COLUMN sender_id TEXT;
CREATE INDEX idx_messages_contact ON messages (contact_id, ts);
CREATE INDEX idx_messages_wire ON messages (wire_id);
CREATE TABLE sessions (account_id TEXT PRIMARY KEY, state TEXT NOT NULL);
CREATE TABLE call_log (id INTEGER PRIMARY KEY AUTOINCREMENT, peer TEXT NOT NULL,
  video INTEGER NOT NULL DEFAULT 0, incoming INTEGER NOT NULL DEFAULT 0, reason TEXT NOT NULL,
  connected INTEGER NOT NULL DEFAULT 0, ts INTEGER NOT NULL, duration INTEGER NOT NULL DEFAULT 0);
CREATE TABLE stories (id TEXT PRIMARY KEY, author TEXT NOT NULL, mine INTEGER NOT NULL DEFAULT 0,
  kind TEXT NOT NULL, body TEXT, blob_id TEXT, blob_key TEXT, content_type TEXT, ts INTEGER NOT NULL,
  expires INTEGER NOT NULL, viewed INTEGER NOT NULL DEFAULT 0, viewers TEXT, reactions TEXT);
CREATE TABLE groups (gid TEXT PRIMARY KEY, name TEXT NOT NULL, epoch INTEGER NOT NULL DEFAULT 0,
  created_by TEXT NOT NULL);
CREATE TABLE group_members (gid TEXT NOT NULL, account_id TEXT NOT NULL,
  is_admin INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (gid, account_id));
INSERT INTO groups (gid, name, created_by) VALUES ('g1', 'Team', 'acc-ana');
-- Two conversations of the account "acc-bo": "bo-main" holds five messages,
-- "bo-dup" three: one repeats a wire id of "bo-main" (dropped), one reuses
-- the local id "m1" (renamed on the move), one is new. Two move over.
INSERT INTO contacts (id, nickname, handle, account_id, sort_ts) VALUES
  ('bo-main', 'Bo', 'bo', 'acc-bo', 5000),
  ('bo-dup', 'Bo', 'bo', 'acc-bo', 9000),
  ('solo', 'Cy', 'cy', '', 10),
  ('solo2', 'Di', 'di', '', 20);
INSERT INTO messages (id, contact_id, body, mine, ts, wire_id) VALUES
  ('m1', 'bo-main', 'one', 1, 1000, 'w1'),
  ('m2', 'bo-main', 'two', 0, 2000, 'w2'),
  ('m3', 'bo-main', 'three', 1, 3000, 'w3'),
  ('m4', 'bo-main', 'four', 0, 4000, 'w4'),
  ('m5', 'bo-main', 'five', 1, 5000, 'w5'),
  ('d1', 'bo-dup', 'same wire', 0, 2000, 'w2'),
  ('m1', 'bo-dup', 'same local id', 0, 6000, 'w6'),
  ('d3', 'bo-dup', 'newest', 1, 12000, 'w7');
PRAGMA user_version = 14;
