// ML-KEM by @noble/post-quantum (installed under tests/libs/pq/oracle) for
// the session checks: ML-KEM-1024 unless an op names "kem": 768. Reads
// {"noble": <node_modules dir>, "ops": [{"op": "decaps", "ct", "dk"} |
// {"op": "encaps", "ek"[, "m"]} | {"op": "keygen", "seed"}]} (base64) on
// stdin and writes one result per op: {"ss"}, {"ct", "ss"} or {"ek", "dk"}.
// "m" and "seed" make encapsulation and key generation deterministic.
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import { join } from 'node:path';

const request = JSON.parse(readFileSync(0, 'utf8'));
const { ml_kem768, ml_kem1024 } = await import(pathToFileURL(join(request.noble, '@noble/post-quantum/ml-kem.js')).href);
const b = (s) => new Uint8Array(Buffer.from(s, 'base64'));
const t = (u) => Buffer.from(u).toString('base64');
const out = request.ops.map((op) => {
  const kem = op.kem === 768 ? ml_kem768 : ml_kem1024;
  if (op.op === 'decaps') return { ss: t(kem.decapsulate(b(op.ct), b(op.dk))) };
  if (op.op === 'keygen') {
    const { publicKey, secretKey } = kem.keygen(b(op.seed));
    return { ek: t(publicKey), dk: t(secretKey) };
  }
  const { cipherText, sharedSecret } = op.m ? kem.encapsulate(b(op.ek), b(op.m)) : kem.encapsulate(b(op.ek));
  return { ct: t(cipherText), ss: t(sharedSecret) };
});
process.stdout.write(JSON.stringify(out));
