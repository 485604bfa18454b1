CREATE TABLE contacts (id TEXT PRIMARY KEY, nickname TEXT NOT NULL, handle TEXT NOT NULL,
  online INTEGER NOT NULL DEFAULT 0, account_id TEXT, unread INTEGER NOT NULL DEFAULT 0,
  sort_ts INTEGER NOT NULL DEFAULT 0);
CREATE TABLE messages (id TEXT NOT NULL, contact_id TEXT NOT NULL, body TEXT NOT NULL,
  mine INTEGER NOT NULL, ts INTEGER NOT NULL, view_once INTEGER NOT NULL DEFAULT 0,
  status INTEGER NOT NULL DEFAULT 3, wire_id TEXT, read_receipt_sent INTEGER NOT NULL DEFAULT 0,
  server_id TEXT, PRIMARY KEY (contact_id, id));
INSERT INTO contacts (id, nickname, handle, account_id, sort_ts) VALUES ('c1', 'Ana', 'ana', 'acc-ana', 1000);
INSERT INTO messages (id, contact_id, body, mine, ts, status, wire_id) VALUES
  ('m1', 'c1', 'hello', 1, 1000, 3, 'w1'),
  ('m2', 'c1', 'hi', 0, 2000, 3, 'w2');
PRAGMA user_version = 1;
