CREATE TABLE contacts (id TEXT PRIMARY KEY, nickname TEXT NOT NULL, handle TEXT NOT NULL,
  online INTEGER NOT NULL DEFAULT 0, account_id TEXT, unread INTEGER NOT NULL DEFAULT 0,
  sort_ts INTEGER NOT NULL DEFAULT 0);
CREATE UNIQUE INDEX idx_contacts_account ON contacts (account_id)
  WHERE account_id IS NOT NULL AND account_id <> '';
CREATE TABLE messages (id TEXT NOT NULL, contact_id TEXT NOT NULL, body TEXT NOT NULL,
  mine INTEGER NOT NULL, ts INTEGER NOT NULL, view_once INTEGER NOT NULL DEFAULT 0,
  status INTEGER NOT NULL DEFAULT 3, wire_id TEXT, read_receipt_sent INTEGER NOT NULL DEFAULT 0,
  server_id TEXT, viewed INTEGER NOT NULL DEFAULT 0, reply_text TEXT,
  deleted INTEGER NOT NULL DEFAULT 0, reaction TEXT, media_kind INTEGER NOT NULL DEFAULT 0,
  blob_id TEXT, content_type TEXT, media_name TEXT, media_size INTEGER, media_path TEXT,
  media_key TEXT, edited INTEGER NOT NULL DEFAULT 0, expires_at INTEGER NOT NULL DEFAULT 0,
  system INTEGER NOT NULL DEFAULT 0, sender_id TEXT, read_by TEXT, reactions_by TEXT,
  perms INTEGER NOT NULL DEFAULT 0, media_gone INTEGER NOT NULL DEFAULT 0, labels TEXT,
  preview TEXT, echo_pn TEXT, parent_wire TEXT, reply_wire TEXT,
  forwarded INTEGER NOT NULL DEFAULT 0, filed_from_label TEXT, filed_from_account TEXT,
  PRIMARY KEY (contact_id, id));
CREATE INDEX idx_messages_contact ON messages (contact_id, ts);
CREATE INDEX idx_messages_wire ON messages (wire_id);
CREATE TABLE sessions (account_id TEXT PRIMARY KEY, state TEXT NOT NULL);
CREATE TABLE call_log (id INTEGER PRIMARY KEY AUTOINCREMENT, peer TEXT NOT NULL,
  video INTEGER NOT NULL DEFAULT 0, incoming INTEGER NOT NULL DEFAULT 0, reason TEXT NOT NULL,
  connected INTEGER NOT NULL DEFAULT 0, ts INTEGER NOT NULL, duration INTEGER NOT NULL DEFAULT 0);
CREATE TABLE stories (id TEXT PRIMARY KEY, author TEXT NOT NULL, mine INTEGER NOT NULL DEFAULT 0,
  kind TEXT NOT NULL, body TEXT, blob_id TEXT, blob_key TEXT, content_type TEXT, ts INTEGER NOT NULL,
  expires INTEGER NOT NULL, viewed INTEGER NOT NULL DEFAULT 0, viewers TEXT, reactions TEXT,
  repliers TEXT);
CREATE TABLE story_pending_del (story_id TEXT NOT NULL, peer TEXT NOT NULL, until INTEGER NOT NULL,
  PRIMARY KEY (story_id, peer));
CREATE TABLE groups (gid TEXT PRIMARY KEY, name TEXT NOT NULL, epoch INTEGER NOT NULL DEFAULT 0,
  created_by TEXT NOT NULL, description TEXT, avatar_path TEXT, ended INTEGER DEFAULT 0, pins TEXT,
  flags INTEGER NOT NULL DEFAULT 0, echo TEXT);
CREATE TABLE group_members (gid TEXT NOT NULL, account_id TEXT NOT NULL,
  is_admin INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (gid, account_id));
INSERT INTO contacts (id, nickname, handle, account_id) VALUES ('c1', 'Ana', 'ana', 'acc-ana');
-- One message in each receipt state: own sending, sent, delivered and read;
-- received; received system notice.
INSERT INTO messages (id, contact_id, body, mine, ts, status, system) VALUES
  ('own-sending', 'c1', 'a', 1, 1001, 0, 0),
  ('own-sent', 'c1', 'b', 1, 1002, 1, 0),
  ('own-delivered', 'c1', 'c', 1, 1003, 2, 0),
  ('own-read', 'c1', 'd', 1, 1004, 3, 0),
  ('received', 'c1', 'e', 0, 1005, 3, 0),
  ('notice', 'c1', 'f', 0, 1006, 3, 1);
PRAGMA user_version = 25;
