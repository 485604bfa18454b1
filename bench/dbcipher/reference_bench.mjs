// The workload of dbcipher_bench run through the reference implementation
// of the format (the database library tests' npm package, installed by
// scripts/setup), plain and encrypted, for comparing its ratios with ours.
//   node bench/dbcipher/reference_bench.mjs [directory]
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';

const require = createRequire(new URL('../../tests/libs/dbcipher/oracle/package.json', import.meta.url));
const Database = require('better-sqlite3-multiple-ciphers');

const rows = 100000, rowsPerTransaction = 1000, pageReads = 5000, pageRows = 80, scans = 5, conversations = 50;

// A small deterministic generator with well-mixed low bits (mulberry32; the
// C++ bench uses mt19937, only the distribution matters).
function random(seed) {
    let state = seed >>> 0;
    return () => {
        state = (state + 0x6d2b79f5) >>> 0;
        let t = Math.imul(state ^ (state >>> 15), state | 1);
        t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
        return (t ^ (t >>> 14)) >>> 0;
    };
}

function open(file, encrypted, cacheKiB) {
    const db = new Database(file);
    if (encrypted) {
        db.pragma("cipher = 'sqlcipher'");
        db.pragma('legacy = 4');
        db.pragma(`key = "x'2dd29ca851e7b56e4697b0e1f08507293d761a05ce4d1b628663f411a8086d99'"`);
    }
    db.pragma('journal_mode = WAL');
    db.pragma('synchronous = NORMAL');
    db.pragma(`cache_size = -${cacheKiB}`);
    return db;
}

function workload(file, encrypted, cacheKiB) {
    for (const suffix of ['', '-wal', '-shm'])
        fs.rmSync(file + suffix, { force: true });
    const next = random(42);
    let db = open(file, encrypted, cacheKiB);
    db.exec('CREATE TABLE messages(id INTEGER PRIMARY KEY, conv TEXT, ts INTEGER, body TEXT); '
        + 'CREATE INDEX messages_conv_ts ON messages(conv, ts);');
    const insert = db.prepare('INSERT INTO messages(conv, ts, body) VALUES(?, ?, ?)');
    const batch = db.transaction((first) => {
        for (let i = first; i < first + rowsPerTransaction; ++i) {
            let body = '';
            for (let n = 60 + (next() % 120); n > 0; --n)
                body += String.fromCharCode(97 + (next() % 26));
            insert.run(`conv-${next() % conversations}`, i, body);
        }
    });
    let start = process.hrtime.bigint();
    for (let i = 0; i < rows; i += rowsPerTransaction)
        batch(i);
    const seconds = () => Number(process.hrtime.bigint() - start) / 1e9;
    const times = { inserts: seconds() };
    db.close();

    db = open(file, encrypted, cacheKiB);
    const page = db.prepare('SELECT id, body FROM messages WHERE conv = ? AND ts < ? ORDER BY ts DESC LIMIT ?');
    start = process.hrtime.bigint();
    for (let i = 0; i < pageReads; ++i)
        page.all(`conv-${next() % conversations}`, next() % rows, pageRows);
    times['page reads'] = seconds();
    const scan = db.prepare('SELECT count(*), sum(length(body)) FROM messages');
    start = process.hrtime.bigint();
    for (let i = 0; i < scans; ++i)
        scan.get();
    times['full scans'] = seconds();
    db.close();
    for (const suffix of ['', '-wal', '-shm'])
        fs.rmSync(file + suffix, { force: true });
    return times;
}

const dir = process.argv[2] ?? '.';
console.log(`reference: ${rows} inserts in transactions of ${rowsPerTransaction}; ${pageReads} indexed reads of `
    + `${pageRows} rows; ${scans} full scans (WAL, synchronous=NORMAL)`);
for (const cacheKiB of [2000, 16384, 65536]) {
    const plain = workload(path.join(dir, 'reference_plain.db'), false, cacheKiB);
    const encrypted = workload(path.join(dir, 'reference_encrypted.db'), true, cacheKiB);
    console.log(`\ncache_size ${cacheKiB} KiB\nphase            plain s   cipher s    ratio`);
    for (const phase of Object.keys(plain))
        console.log(`${phase.padEnd(14)} ${plain[phase].toFixed(3).padStart(10)} ${encrypted[phase].toFixed(3).padStart(10)} `
            + `${(encrypted[phase] / plain[phase]).toFixed(2).padStart(7)}x`);
}
