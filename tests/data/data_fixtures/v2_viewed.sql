CREATE TABLE contacts (id TEXT PRIMARY KEY, nickname TEXT NOT NULL, handle TEXT NOT NULL,
  online INTEGER NOT NULL DEFAULT 0, account_id TEXT, unread INTEGER NOT NULL DEFAULT 0,
  sort_ts INTEGER NOT NULL DEFAULT 0);
CREATE TABLE messages (id TEXT NOT NULL, contact_id TEXT NOT NULL, body TEXT NOT NULL,
  mine INTEGER NOT NULL, ts INTEGER NOT NULL, view_once INTEGER NOT NULL DEFAULT 0,
  status INTEGER NOT NULL DEFAULT 3, wire_id TEXT, read_receipt_sent INTEGER NOT NULL DEFAULT 0,
  server_id TEXT, viewed INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (contact_id, id));
CREATE TABLE sessions (account_id TEXT PRIMARY KEY, state TEXT NOT NULL);
INSERT INTO contacts (id, nickname, handle) VALUES ('c1', 'Ana', 'ana');
INSERT INTO messages (id, contact_id, body, mine, ts) VALUES ('m1', 'c1', 'kept aside', 1, 1000);
PRAGMA user_version = 2;
