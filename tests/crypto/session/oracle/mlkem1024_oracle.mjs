// ML-KEM-1024 by @noble/post-quantum (installed under tests/libs/pq/oracle)
// for the sealed-sender check. Reads {"noble": <node_modules dir>, "ops":
// [{"op": "decaps", "ct", "dk"} | {"op": "encaps", "ek"}]} (base64) on stdin
// and writes one result per op: {"ss"} or {"ct", "ss"}.
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import { join } from 'node:path';

const request = JSON.parse(readFileSync(0, 'utf8'));
const { ml_kem1024 } = await import(pathToFileURL(join(request.noble, '@noble/post-quantum/ml-kem.js')).href);
const b = (s) => new Uint8Array(Buffer.from(s, 'base64'));
const t = (u) => Buffer.from(u).toString('base64');
const out = request.ops.map((op) => {
  if (op.op === 'decaps') return { ss: t(ml_kem1024.decapsulate(b(op.ct), b(op.dk))) };
  const { cipherText, sharedSecret } = ml_kem1024.encapsulate(b(op.ek));
  return { ct: t(cipherText), ss: t(sharedSecret) };
});
process.stdout.write(JSON.stringify(out));
