// The independent SQLCipher 4 implementation the database library's tests
// compare against (SQLite3 Multiple Ciphers through better-sqlite3).
//   node oracle.mjs read <database> <key> <query>
//     prints {"value", "integrity", "walBytes"}: the query's first value, the
//     integrity check and the size of the -wal while the database is open
//     (then closes it, which checkpoints the log into the database);
//   node oracle.mjs write <database> <key> <transactions> <rows>
//     commits that many transactions of rows to table t in WAL mode without
//     any checkpoint, prints "ready" and kills itself, leaving the commits
//     only in the -wal.
// <key> is the key pragma's value as the layer takes it: x'<hex>' or text.
import Database from 'better-sqlite3-multiple-ciphers';
import fs from 'node:fs';

function open(path, key) {
    const db = new Database(path);
    db.pragma("cipher = 'sqlcipher'");
    db.pragma('legacy = 4');
    db.pragma(`key = '${key.replaceAll("'", "''")}'`);
    return db;
}

function walBytes(path) {
    try {
        return fs.statSync(`${path}-wal`).size;
    } catch {
        return 0;
    }
}

const [command, path, key, ...rest] = process.argv.slice(2);
if (command === 'read' && rest.length === 1) {
    const db = open(path, key);
    const value = db.prepare(rest[0]).pluck().get();
    const integrity = db.pragma('integrity_check', { simple: true });
    const result = { value: String(value), integrity, walBytes: walBytes(path) };
    db.close();
    process.stdout.write(`${JSON.stringify(result)}\n`);
} else if (command === 'write' && rest.length === 2) {
    const [transactions, rows] = rest.map(Number);
    const db = open(path, key);
    db.pragma('journal_mode = wal');
    db.pragma('wal_autocheckpoint = 0');
    db.exec('CREATE TABLE t(id INTEGER PRIMARY KEY, n INTEGER, body TEXT); CREATE INDEX t_n ON t(n)');
    const insert = db.prepare('INSERT INTO t(n, body) VALUES(?, ?)');
    const commit = db.transaction((first) => {
        for (let i = first; i < first + rows; ++i)
            insert.run((i * 7919) % 1000, `reference row ${i} ${'r'.repeat(40 + (i % 300))}`);
    });
    for (let t = 0; t < transactions; ++t)
        commit(t * rows);
    process.stdout.write('ready\n', () => process.kill(process.pid, 'SIGKILL'));
} else {
    process.stderr.write('usage: oracle.mjs read <database> <key> <query> | write <database> <key> <transactions> <rows>\n');
    process.exit(1);
}
