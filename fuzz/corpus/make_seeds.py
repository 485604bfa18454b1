#!/usr/bin/env python3
"""Writes the hand-made seed inputs of every fuzz target into
fuzz/corpus/<target>/seed-<name>. Inputs the fuzzer found sit beside them
(named by their SHA-1, as libFuzzer names them). Run it again after changing
a seed; it only writes the seed files."""

import base64
import json
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent


def write(target, name, data):
    folder = HERE / target
    folder.mkdir(exist_ok=True)
    (folder / f"seed-{name}").write_bytes(data)


def crlf(text):
    return text.replace("\n", "\r\n").encode()


# ---- http_response_fuzz: a flags byte (bit 0: HEAD), the lengths of the
# first three pieces, then the response.
def http_seeds():
    get, head = 0x00, 0x01
    seeds = {
        "length": (get, (0, 0, 0), "HTTP/1.1 200 OK\ncontent-length: 5\ncontent-type: text/plain\n\nhello"),
        "chunked": (get, (20, 30, 4), "HTTP/1.1 200 OK\ntransfer-encoding: chunked\n\n5\nhello\n6\n world\n0\n\n"),
        "head": (head, (5, 1, 20), "HTTP/1.1 200 OK\ncontent-length: 100\n\n"),
        "to-close": (get, (3, 17, 9), "HTTP/1.0 200 OK\nx-a: 1\nx-a: 2\n\nbody until the close"),
        "upgrade": (get, (40, 30, 10), "HTTP/1.1 101 Switching Protocols\nupgrade: websocket\nconnection: Upgrade\n\n"),
        "folded": (get, (30, 8, 3), "HTTP/1.1 404 Not Found\ncontent-length: 0\nfolded: a\n b\n\n"),
        "truncated": (get, (10, 10, 10), "HTTP/1.1 200 OK\ncontent-length: 10\n\nabc"),
        "no-content": (get, (1, 1, 1), "HTTP/1.1 204 No Content\n\n"),
        "after-response": (get, (40, 0, 0), "HTTP/1.1 200 OK\ncontent-length: 2\n\nokHTTP/1.1 500 Oops\nx-late: 1\ncontent-length: 3\n\nbad"),
    }
    for name, (flags, cuts, text) in seeds.items():
        body = crlf(text)
        if name == "upgrade":
            body += b"\x81\x02hi"
        write("http_response_fuzz", name, bytes([flags, *cuts]) + body)


# ---- websocket_fuzz: a flags byte (bits 0-4 the piece size, 0 for whole;
# 0x20 the client pings and sends between pieces; 0x40 it starts the close),
# then the server's frames.
def frame(opcode, payload, fin=True, mask=None):
    first = (0x80 if fin else 0) | opcode
    n = len(payload)
    masked = 0x80 if mask else 0
    if n < 126:
        head = bytes([first, masked | n])
    elif n < 65536:
        head = bytes([first, masked | 126]) + struct.pack(">H", n)
    else:
        head = bytes([first, masked | 127]) + struct.pack(">Q", n)
    if mask:
        payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        head += mask
    return head + payload


def websocket_seeds():
    close = lambda code, reason=b"": frame(0x8, struct.pack(">H", code) + reason)
    seeds = {
        "text": (0x00, frame(0x1, b"hello")),
        "binary": (0x03, frame(0x2, bytes(range(40)))),
        "fragments": (0x02, frame(0x1, b"hel", fin=False) + frame(0x9, b"mid") + frame(0x0, b"lo")),
        "ping-pong": (0x21, frame(0x9, b"x") + frame(0xA, b"y") + frame(0x1, b"after")),
        "close": (0x00, frame(0x1, b"last") + close(1000, b"bye")),
        "close-first": (0x45, frame(0x1, b"one") + close(1001)),
        "medium": (0x1F, frame(0x2, b"m" * 300)),
        "masked": (0x00, frame(0x1, b"no", mask=b"\x01\x02\x03\x04")),
        "bad-opcode": (0x00, frame(0x3, b"")),
        "utf8": (0x04, frame(0x1, "héllo ✓".encode())),
    }
    for name, (flags, data) in seeds.items():
        write("websocket_fuzz", name, bytes([flags]) + data)


# ---- relay_frame_fuzz: a byte (bit 0: the channel knows its device id),
# then frames, one per line.
def relay_seeds():
    topic = "queue:acct"
    f = lambda *parts: json.dumps(list(parts), separators=(",", ":"))
    join_ok = f("1", "1", topic, "phx_reply", {"status": "ok", "response": {
        "caps": ["send_batch", "pres"], "sealed_only": False, "proto": {"caps": ["v2"]},
        "limits": {"media_bytes": 104857600}, "echoes": {"public": "on", "open": True, "origin": "https://echo.fuzz"},
        "calls": {"media_e2ee": True}}})
    message = f(None, None, topic, "message:new", {"id": "m1", "from": "b", "ct": "x", "dev": "dev-a"})
    seeds = {
        "join-and-messages": (1, [join_ok, message,
                                  f(None, None, topic, "message:new", {"id": "m2", "dev": "dev-b"}),
                                  f(None, None, topic, "message:new", {"id": 7})]),
        "events": (0, [join_ok,
                       f(None, None, topic, "typing", {"from": "b", "on": True}),
                       f(None, None, topic, "receipt", {"id": "m1", "kind": "read"}),
                       f(None, None, topic, "presence:state", {"id": "b", "online": True}),
                       f(None, None, topic, "presence:states", {"states": [{"id": "b"}, 3]}),
                       f(None, None, topic, "lost:flag", {"on": True}),
                       f(None, None, topic, "security:notice", {"kind": "new_device"}),
                       f(None, None, topic, "verify:code", {"code": "123456"}),
                       f(None, None, topic, "drain", {"reconnect_in_ms": 2500})]),
        "refusals": (0, [f("1", "1", topic, "phx_reply", {"status": "error", "response": {"reason": r}})
                         for r in ("upgrade_required", "app_expired", "lost_pending")]),
        "lane": (0, [f("1", "1", "sealed:lobby", "phx_reply", {"status": "ok", "response": {"cap": 50}}),
                     f("1", "5", "sealed:lobby", "phx_reply", {"status": "error", "response": {"reason": "rate"}}),
                     f("1", "6", "sealed:lobby", "phx_reply", {"status": "ok", "response": {}})]),
        "lane-fractional-cap": (0, [f("1", "1", "sealed:lobby", "phx_reply", {"status": "ok", "response": {"cap": 0.5}})]),
        "malformed": (1, ['{"not":"a list"}', "[1,2,3]", "[null,null,5,\"x\"]", "[", f(None, None, topic, "typing", [1])]),
    }
    for name, (flags, lines) in seeds.items():
        write("relay_frame_fuzz", name, bytes([flags]) + "\n".join(lines).encode())


# ---- relay_request_fuzz: a lane byte (0 HTTP, 1 live frames, 2 lane
# frames); for HTTP a piece size byte and the requests, for frames one per line.
def relay_request_seeds():
    auth = "authorization: Bearer tok\nx-velkani-device: devtok\n"

    def http(name, piece, *requests):
        write("relay_request_fuzz", name,
              bytes([0, piece]) + b"".join(r if isinstance(r, bytes) else crlf(r) for r in requests))

    def post(path, body, extra=""):
        return f"POST {path} HTTP/1.1\nhost: r\n{auth}{extra}content-type: application/json\ncontent-length: {len(body)}\n\n{body}"

    http("health", 255, "GET /api/health HTTP/1.1\nhost: r\n\n")
    http("register", 7, post("/api/register", json.dumps({"identity_key": "k2", "signing_key": "AA==",
                                                          "signed_prekey": {"key_id": 1, "public_key": "AA==", "signature": "AA=="},
                                                          "one_time_prekeys": [{"key_id": 1, "public_key": "AQ=="}]})),
         "GET /api/keys/acc HTTP/1.1\nhost: r\n\n")
    http("keys", 31, post("/api/keys/pq", '{"key_id":3}'), post("/api/keys/pqauth", '{"pq_signing_key":"P","spk_pq_signature":"S"}'),
         post("/api/keys/caps", '{"caps":["sealed"]}'))
    http("blobs", 63, post("/api/blobs", '{"ciphertext":"AAEC","content_type":"a/b"}'), post("/api/blobs/v2", '{"size":10,"n":1,"ct":"x"}'),
         f"GET /api/b/x.cap HTTP/1.1\nhost: r\nrange: bytes=1-2\n\n")
    http("pin", 15, f"PUT /api/pin HTTP/1.1\nhost: r\n{auth}content-length: 12\n\n{{\"pin\":\"12\"}}",
         post("/api/lost/report", "{}"), post("/api/security/not-me", '{"device_id":"d2","new_pin":"1","pin":"12"}'))
    http("chunked", 4, f"POST /api/keys/caps HTTP/1.1\nhost: r\n{auth}transfer-encoding: chunked\n\n5\n{{\"cap\n9\ns\":[\"x\"]}}\n0\n\n")
    http("oversize", 255, "POST /api/keys/pq HTTP/1.1\nhost: r\ncontent-length: 1000000\n\n{")
    http("bad-method", 255, b"BREW /api/health HTTP/1.1\r\nhost: r\r\nx-odd: \xff\r\n\r\n")

    f = lambda *parts: json.dumps(list(parts), separators=(",", ":"))
    live = "queue:acc"
    item = {"to": "other", "ciphertext": "c", "dev": "d"}
    frames = {
        "live": (1, [f("1", "1", live, "phx_join", {"device_id": "d1"}), f("1", "2", live, "message:send", item),
                     f("1", "3", live, "message:send_batch", {"items": [item, {"to": "nobody", "ciphertext": "c"}]}),
                     f("1", "4", live, "message:ack", {"id": "x"}), f(None, "5", "phoenix", "heartbeat", {}),
                     f("1", "6", "queue:other", "phx_join", {})]),
        "lane": (2, [f("1", "1", "sealed:lobby", "phx_join", {"pow": {"challenge": "c", "nonce": "1"}}),
                     f("1", "2", "sealed:lobby", "sealed:send", item),
                     f("1", "3", "sealed:lobby", "sealed:send_batch", {"items": [item]}),
                     f("1", "4", "sealed:lobby", "sealed:send_batch", {"items": []})]),
        "malformed": (1, ['{"not":"a list"}', "[1,2,3]", '[null,null,5,"x",{}]', "[", f("1", "1", live, "message:send", [1])]),
    }
    for name, (lane, lines) in frames.items():
        write("relay_request_fuzz", name, bytes([lane]) + "\n".join(lines).encode())


# ---- channel_codec_fuzz: standard-codec messages.
class Codec:
    def __init__(self):
        self.out = bytearray()

    def size(self, n):
        if n < 254:
            self.out.append(n)
        elif n <= 0xFFFF:
            self.out += bytes([254]) + struct.pack("<H", n)
        else:
            self.out += bytes([255]) + struct.pack("<I", n)

    def align(self, n):
        while len(self.out) % n:
            self.out.append(0)

    def value(self, v):
        if v is None:
            self.out.append(0)
        elif v is True:
            self.out.append(1)
        elif v is False:
            self.out.append(2)
        elif isinstance(v, int):
            if -2**31 <= v < 2**31:
                self.out += bytes([3]) + struct.pack("<i", v)
            else:
                self.out += bytes([4]) + struct.pack("<q", v)
        elif isinstance(v, float):
            self.out.append(6)
            self.align(8)
            self.out += struct.pack("<d", v)
        elif isinstance(v, str):
            data = v.encode()
            self.out.append(7)
            self.size(len(data))
            self.out += data
        elif isinstance(v, bytes):
            self.out.append(8)
            self.size(len(v))
            self.out += v
        elif isinstance(v, tuple):  # (type byte, format, items): a typed list
            kind, fmt, items = v
            self.out.append(kind)
            self.size(len(items))
            self.align(struct.calcsize(fmt))
            for item in items:
                self.out += struct.pack("<" + fmt, item)
        elif isinstance(v, list):
            self.out.append(12)
            self.size(len(v))
            for item in v:
                self.value(item)
        elif isinstance(v, dict):
            self.out.append(13)
            self.size(len(v))
            for key, item in v.items():
                self.value(key)
                self.value(item)
        return self


def codec(*values, prefix=b""):
    c = Codec()
    c.out += prefix
    for v in values:
        c.value(v)
    return bytes(c.out)


def channel_seeds():
    everything = {"null": None, "yes": True, "no": False, "small": -5, "big": 2**40, "pi": 3.25,
                  "text": "héllo", "bytes": b"\x00\x01", "i32": (9, "i", [1, -2]), "i64": (10, "q", [2**40]),
                  "f64": (11, "d", [0.5, 1.5]), "f32": (14, "f", [0.25]), "list": [1, "a", [None]],
                  "long": "x" * 300}
    write("channel_codec_fuzz", "value", codec(everything))
    write("channel_codec_fuzz", "call", codec("window.setTitle", {"title": "Velkani", "n": 3}))
    write("channel_codec_fuzz", "call-no-args", codec("tray.show", None))
    write("channel_codec_fuzz", "success", codec([1.0, "ok"], prefix=b"\x00"))
    write("channel_codec_fuzz", "error", codec("bad_call", "message truncated", {"at": 4}, prefix=b"\x01"))
    write("channel_codec_fuzz", "error-trace", codec("e", None, None, "trace", prefix=b"\x01"))
    write("channel_codec_fuzz", "deep", b"\x0c\x01" * 70 + b"\x00")


# ---- db_page_fuzz: page number (4 bytes, little endian), the byte to
# damage (2 bytes), then the page.
def db_seeds():
    page1 = bytearray(4096)
    page1[:16] = b"SQLite format 3\0"
    page1[16:24] = bytes([0x10, 0x00, 1, 1, 80, 64, 32, 32])
    write("db_page_fuzz", "page-one-header", struct.pack("<IH", 1, 3) + bytes(page1))
    write("db_page_fuzz", "page-one-content", struct.pack("<IH", 1, 2000) + bytes(page1))
    write("db_page_fuzz", "leaf", struct.pack("<IH", 2, 4095) + bytes([0x0D]) + bytes(range(256)) * 4)
    write("db_page_fuzz", "last-page", struct.pack("<IH", 0xFFFFFFFF, 4040) + b"\xff" * 4096)
    write("db_page_fuzz", "short", struct.pack("<IH", 7, 0) + b"short")


# ---- the crypto targets.
def crypto_seeds():
    for name, text in {"ascii": "hello", "unicode": "héllo ✓ 𝄞", "json": '{"t":"m","v":[1,2]}', "empty": ""}.items():
        write("wire_pack_fuzz", name, text.encode())
    message = {"h": {"dh": base64.b64encode(bytes(32)).decode(), "pn": 0, "n": 1},
               "n": base64.b64encode(bytes(12)).decode(), "ct": base64.b64encode(b"ciphertext").decode(),
               "mac": base64.b64encode(bytes(32)).decode()}
    envelope = {"t": "prekey", "sdev": "d1", "ik": "aWs=", "pqct": "cQ==", "msg": message}
    write("envelope_fuzz", "message", json.dumps({"msg": message}).encode())
    write("envelope_fuzz", "envelope", base64.b64encode(json.dumps(envelope).encode()))
    write("envelope_fuzz", "envelope-json", json.dumps(envelope).encode())
    write("sealed_fuzz", "plaintext", b'{"v":1,"from":"acct","dev":"d1","body":"aGk="}')
    write("sealed_fuzz", "sealed-body", b"ss1." + base64.b64encode(bytes(range(120))))
    write("sealed_fuzz", "binary", bytes(range(200)))
    write("ratchet_fuzz", "kem-ping-pong", bytes([1, 0x00, 0x80, 0x40, 0xC0, 0x00, 0x00, 0x81, 0x80, 0x90]))
    write("ratchet_fuzz", "classic-out-of-order", bytes([0, 0x00, 0x00, 0x00, 0x82, 0x80, 0x81, 0x80, 0x20]))


if __name__ == "__main__":
    http_seeds()
    websocket_seeds()
    relay_seeds()
    relay_request_seeds()
    channel_seeds()
    db_seeds()
    crypto_seeds()
