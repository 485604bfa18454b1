// Independent ML-KEM / ML-DSA oracle for the post-quantum tests, the
// self-test vector files and the benchmark, on @noble/post-quantum.
//
//   node oracle.mjs accumulate-kem <768|1024> <count>   digest of the accumulated procedure
//   node oracle.mjs accumulate-dsa <count>
//   node oracle.mjs cases            < request.json       differential cases (see runCases)
//   node oracle.mjs vectors <dir>                         writes the three self-test vector files
//   node oracle.mjs bench <warmup> <samples>              median microseconds per operation
import { ml_kem768, ml_kem1024 } from '@noble/post-quantum/ml-kem.js';
import { ml_dsa65 } from '@noble/post-quantum/ml-dsa.js';
import { shake128 } from '@noble/hashes/sha3.js';
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';

const kems = { 768: ml_kem768, 1024: ml_kem1024 };
const ctSize = { 768: 1088, 1024: 1568 };
const hex = (b) => Buffer.from(b).toString('hex');
const unhex = (s) => new Uint8Array(Buffer.from(s ?? '', 'hex'));

function accumulateKem(set, count) {
  const kem = kems[set];
  const rng = shake128.create();
  const out = shake128.create();
  for (let i = 0; i < count; i++) {
    const seed = rng.xof(64);
    const m = rng.xof(32);
    const randomCt = rng.xof(ctSize[set]);
    const { publicKey, secretKey } = kem.keygen(seed);
    const { cipherText, sharedSecret } = kem.encapsulate(publicKey, m);
    const back = kem.decapsulate(cipherText, secretKey);
    if (hex(back) !== hex(sharedSecret)) throw new Error('round trip failed at ' + i);
    const rejected = kem.decapsulate(randomCt, secretKey);
    for (const part of [publicKey, secretKey, cipherText, sharedSecret, rejected]) out.update(part);
  }
  return hex(out.xof(32));
}

function accumulateDsa(count) {
  const rng = shake128.create();
  const out = shake128.create();
  const empty = new Uint8Array(0);
  for (let i = 0; i < count; i++) {
    const { publicKey, secretKey } = ml_dsa65.keygen(rng.xof(32));
    out.update(publicKey);
    const sig = ml_dsa65.sign(empty, secretKey, { extraEntropy: false });
    out.update(sig);
    if (!ml_dsa65.verify(sig, empty, publicKey)) throw new Error('verify failed at ' + i);
  }
  return hex(out.xof(32));
}

// Request: {"kem": [{"set", "seed", "m", "ct"?}], "dsa": [{"seed", "msg", "ctx", "sig"}]}
// where "ct" and "sig" are our outputs for cross-checking.
function runCases(req) {
  const kem = (req.kem ?? []).map((c) => {
    const k = kems[c.set];
    const { publicKey, secretKey } = k.keygen(unhex(c.seed));
    const { cipherText, sharedSecret } = k.encapsulate(publicKey, unhex(c.m));
    const r = { ek: hex(publicKey), dk: hex(secretKey), c: hex(cipherText), k: hex(sharedSecret) };
    if (c.ct) r.kOfOurs = hex(k.decapsulate(unhex(c.ct), secretKey));
    return r;
  });
  const dsa = (req.dsa ?? []).map((c) => {
    const { publicKey, secretKey } = ml_dsa65.keygen(unhex(c.seed));
    const msg = unhex(c.msg);
    const context = unhex(c.ctx);
    const other = context.length < 255 ? new Uint8Array([...context, 0x2a]) : context.map((b, i) => (i === 0 ? b ^ 1 : b));
    const hedged = ml_dsa65.sign(msg, secretKey, { context });
    return {
      pk: hex(publicKey),
      sk: hex(secretKey),
      sigDet: hex(ml_dsa65.sign(msg, secretKey, { context, extraEntropy: false })),
      sigHedged: hex(hedged),
      oursValid: ml_dsa65.verify(unhex(c.sig), msg, publicKey, { context }),
      oursValidOtherCtx: ml_dsa65.verify(unhex(c.sig), msg, publicKey, { context: other }),
    };
  });
  return { kem, dsa };
}

// Deterministic inputs for the vector files, drawn from SHAKE-128 of a label.
function drawer(label) {
  const x = shake128.create();
  x.update(new TextEncoder().encode(label));
  return (n) => x.xof(n);
}

function kemVectors(set) {
  const kem = kems[set];
  const draw = drawer(`velkani pq vectors ML-KEM-${set}`);
  const keygen = [], encap = [], decap = [];
  for (let tc = 1; tc <= 3; tc++) {
    const seed = draw(64);
    const { publicKey, secretKey } = kem.keygen(seed);
    keygen.push({ tcId: tc, seed: hex(seed), ek: hex(publicKey), dk: hex(secretKey) });
    const m = draw(32);
    const { cipherText, sharedSecret } = kem.encapsulate(publicKey, m);
    encap.push({ tcId: tc, ek: hex(publicKey), m: hex(m), c: hex(cipherText), k: hex(sharedSecret) });
    decap.push({ tcId: 2 * tc - 1, c: hex(cipherText), dk: hex(secretKey), k: hex(sharedSecret), reason: 'valid decapsulation' });
    const altered = Uint8Array.from(cipherText);
    altered[tc * 17] ^= 0x01;
    decap.push({ tcId: 2 * tc, c: hex(altered), dk: hex(secretKey), k: hex(kem.decapsulate(altered, secretKey)), reason: 'modified ciphertext (implicit rejection)' });
  }
  return { parameterSet: `ML-KEM-${set}`, generator: 'oracle.mjs on @noble/post-quantum ' + version(), keygen, encap, decap };
}

function dsaVectors() {
  const draw = drawer('velkani pq vectors ML-DSA-65');
  const keygen = [], sigver = [];
  let tc = 1;
  for (let i = 0; i < 2; i++) {
    const seed = draw(32);
    const { publicKey, secretKey } = ml_dsa65.keygen(seed);
    keygen.push({ tcId: i + 1, seed: hex(seed), pk: hex(publicKey), sk: hex(secretKey) });
    const message = draw(48 + 16 * i);
    const context = i === 0 ? undefined : draw(11);
    const opts = context ? { context, extraEntropy: false } : { extraEntropy: false };
    const sig = ml_dsa65.sign(message, secretKey, opts);
    const base = { pk: hex(publicKey), message: hex(message) };
    if (context) base.context = hex(context);
    sigver.push({ tcId: tc++, ...base, signature: hex(sig), passed: true, reason: 'valid signature' });
    const badSig = Uint8Array.from(sig);
    badSig[100] ^= 0x04;
    sigver.push({ tcId: tc++, ...base, signature: hex(badSig), passed: false, reason: 'modified signature' });
    const badMsg = Uint8Array.from(message);
    badMsg[0] ^= 0x01;
    sigver.push({ tcId: tc++, ...base, message: hex(badMsg), signature: hex(sig), passed: false, reason: 'modified message' });
  }
  return { parameterSet: 'ML-DSA-65', generator: 'oracle.mjs on @noble/post-quantum ' + version(), keygen, sigver };
}

function version() {
  const url = new URL('./node_modules/@noble/post-quantum/package.json', import.meta.url);
  return JSON.parse(readFileSync(url, 'utf8')).version;
}

// Each operation runs `warmup` times first, so the JIT has compiled its hot
// paths, then `samples` more times, timed one by one; the median is reported.
function bench(warmup, samples) {
  const time = (fn) => {
    for (let i = 0; i < warmup; i++) fn();
    const times = new Float64Array(samples);
    for (let i = 0; i < samples; i++) {
      const start = process.hrtime.bigint();
      fn();
      times[i] = Number(process.hrtime.bigint() - start) / 1000;
    }
    times.sort();
    return times[samples >> 1];
  };
  const seed64 = new Uint8Array(64).fill(7);
  const result = {};
  for (const set of [768, 1024]) {
    const kem = kems[set];
    const { publicKey, secretKey } = kem.keygen(seed64);
    const { cipherText } = kem.encapsulate(publicKey);
    result[`mlkem${set}_keygen`] = time(() => kem.keygen(seed64));
    result[`mlkem${set}_encaps`] = time(() => kem.encapsulate(publicKey));
    result[`mlkem${set}_decaps`] = time(() => kem.decapsulate(cipherText, secretKey));
  }
  const seed32 = new Uint8Array(32).fill(9);
  const msg = new Uint8Array(32).fill(1);
  const { publicKey, secretKey } = ml_dsa65.keygen(seed32);
  const sig = ml_dsa65.sign(msg, secretKey);
  result.mldsa65_keygen = time(() => ml_dsa65.keygen(seed32));
  result.mldsa65_sign = time(() => ml_dsa65.sign(msg, secretKey));
  result.mldsa65_verify = time(() => ml_dsa65.verify(sig, msg, publicKey));
  return result;
}

const [cmd, ...args] = process.argv.slice(2);
if (cmd === 'accumulate-kem') {
  console.log(accumulateKem(Number(args[0]), Number(args[1])));
} else if (cmd === 'accumulate-dsa') {
  console.log(accumulateDsa(Number(args[0])));
} else if (cmd === 'cases') {
  console.log(JSON.stringify(runCases(JSON.parse(readFileSync(0, 'utf8')))));
} else if (cmd === 'vectors') {
  mkdirSync(args[0], { recursive: true });
  const write = (name, obj) => writeFileSync(join(args[0], name), JSON.stringify(obj, null, 1) + '\n');
  write('mlkem768_kat.json', kemVectors(768));
  write('mlkem1024_kat.json', kemVectors(1024));
  write('mldsa65_kat.json', dsaVectors());
} else if (cmd === 'bench') {
  console.log(JSON.stringify(bench(Number(args[0] ?? 2000), Number(args[1] ?? 1000))));
} else {
  console.error('usage: oracle.mjs accumulate-kem|accumulate-dsa|cases|vectors|bench');
  process.exit(2);
}
