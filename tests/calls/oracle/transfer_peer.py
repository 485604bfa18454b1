#!/usr/bin/env python3
"""An independent peer of the archive transfer, on aiortc.

It speaks the archive stream of the data channel "velkani-transfer" as the
sender or the receiver. Its signalling is bridged to the app's engine as JSON
lines: the engine's signal maps come in on stdin, this peer's go out on
stdout, and its last line is {"result": {...}}. Candidates the engine
trickles are gathered into the remote description before it is applied, and
this peer's own candidates travel inside its description. ICE gathers on
127.0.0.1 only, without STUN.

  transfer_peer.py send FILE [--short | --flip]
      streams FILE; --short announces its length but leaves out the last
      byte, --flip changes one byte in transit (the trailer keeps the hash
      of what the file holds)
  transfer_peer.py receive FILE [--short | --flip]
      receives into FILE and answers the trailer; --short drops the last
      byte received and --flip changes one before they are counted
"""

import argparse
import asyncio
import hashlib
import json
import sys

import aioice.ice

# Loopback only: the tests reach nothing else.
aioice.ice.get_host_addresses = lambda use_ipv4, use_ipv6: ["127.0.0.1"] if use_ipv4 else []

from aiortc import RTCConfiguration, RTCPeerConnection, RTCSessionDescription  # noqa: E402

SLICE = 32768
BUFFERED_HIGH = 1048576
QUIET = 0.4


def emit(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


async def signals():
    """The engine's signal maps, in order, as a queue; None once stdin ends."""
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    queue = asyncio.Queue()

    async def pump():
        while True:
            line = await reader.readline()
            if not line:
                await queue.put(None)
                return
            await queue.put(json.loads(line))

    asyncio.ensure_future(pump())
    return queue


async def description_with_candidates(queue, op):
    """Waits for the signal `op`, then for the candidates that follow it
    until they pause; the description with them as its own lines."""
    candidates = []
    description = None
    while description is None:
        signal = await queue.get()
        if signal is None:
            raise SystemExit("signalling ended before the " + op)
        if signal.get("op") == "ice":
            candidates.append(signal["c"]["candidate"])
        elif signal.get("op") == op:
            description = signal
    while True:
        try:
            signal = await asyncio.wait_for(queue.get(), QUIET)
        except asyncio.TimeoutError:
            break
        if signal is not None and signal.get("op") == "ice":
            candidates.append(signal["c"]["candidate"])
    lines = description["sdp"].rstrip("\r\n").split("\r\n")
    lines += ["a=" + c for c in candidates if ("a=" + c) not in lines] + ["a=end-of-candidates"]
    return RTCSessionDescription(sdp="\r\n".join(lines) + "\r\n", type=description.get("type", op))


async def send(args, queue):
    pc = RTCPeerConnection(RTCConfiguration(iceServers=[]))
    channel = pc.createDataChannel("velkani-transfer", ordered=True, protocol="velkani-xf")
    opened = asyncio.Event()
    verdict = asyncio.get_running_loop().create_future()
    channel.on("open", opened.set)

    @channel.on("message")
    def on_message(message):
        if isinstance(message, str) and not verdict.done():
            verdict.set_result(json.loads(message))

    await pc.setLocalDescription(await pc.createOffer())
    emit({"op": "offer", "sdp": pc.localDescription.sdp, "type": "offer"})
    await pc.setRemoteDescription(await description_with_candidates(queue, "answer"))
    await asyncio.wait_for(opened.wait(), 30)

    data = open(args.file, "rb").read()
    sent = data[:-1] if args.short else bytearray(data)
    if args.flip and sent:
        sent[len(sent) // 2] ^= 0x01
    channel.send(json.dumps({"t": "hdr", "len": len(data), "v": 1}))
    for at in range(0, len(sent), SLICE):
        channel.send(bytes(sent[at:at + SLICE]))
        while channel.bufferedAmount > BUFFERED_HIGH:
            await asyncio.sleep(0.005)
    trailer_of = bytes(sent) if args.short else data
    channel.send(json.dumps({"t": "eof", "sha": hashlib.sha256(trailer_of).hexdigest()}))
    answer = await asyncio.wait_for(verdict, 60)
    emit({"result": {"verdict": answer}})
    await pc.close()


async def receive(args, queue):
    pc = RTCPeerConnection(RTCConfiguration(iceServers=[]))
    finished = asyncio.get_running_loop().create_future()
    state = {"messages": [], "announced": -1, "n": 0, "hash": hashlib.sha256(), "out": None, "last": b""}

    @pc.on("datachannel")
    def on_channel(channel):
        state["channel"] = {"label": channel.label, "protocol": channel.protocol, "ordered": channel.ordered}

        @channel.on("message")
        def on_message(message):
            if isinstance(message, bytes):
                state["messages"].append({"binary": len(message)})
                if args.flip and state["n"] == 0 and message:
                    message = bytes([message[0] ^ 0x01]) + message[1:]
                if state["last"]:
                    take(state["last"])
                state["last"] = message
                return
            parsed = json.loads(message)
            state["messages"].append(parsed)
            if parsed.get("t") == "hdr":
                state["announced"] = parsed["len"]
                state["out"] = open(args.file, "wb")
            elif parsed.get("t") == "eof":
                # The last slice is held back so that --short can drop a byte of it.
                last = state["last"][:-1] if args.short else state["last"]
                take(last)
                state["out"].close()
                sha = state["hash"].hexdigest()
                if state["n"] != state["announced"]:
                    answer = {"t": "bad", "why": "length"}
                elif sha != parsed.get("sha"):
                    answer = {"t": "bad", "why": "hash"}
                else:
                    answer = {"t": "ok", "n": state["n"]}
                channel.send(json.dumps(answer))
                state["sha"] = sha
                finished.set_result(answer)

    def take(chunk):
        state["out"].write(chunk)
        state["hash"].update(chunk)
        state["n"] += len(chunk)

    await pc.setRemoteDescription(await description_with_candidates(queue, "offer"))
    await pc.setLocalDescription(await pc.createAnswer())
    emit({"op": "answer", "sdp": pc.localDescription.sdp, "type": "answer"})
    answer = await asyncio.wait_for(finished, 60)
    # The answer leaves before the connection goes.
    await asyncio.sleep(0.5)
    emit({"result": {"answer": answer, "channel": state.get("channel"), "messages": state["messages"],
                     "sha": state["sha"], "n": state["n"]}})
    await pc.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("role", choices=["send", "receive"])
    parser.add_argument("file")
    altered = parser.add_mutually_exclusive_group()
    altered.add_argument("--short", action="store_true")
    altered.add_argument("--flip", action="store_true")
    args = parser.parse_args()
    queue = await signals()
    await (send(args, queue) if args.role == "send" else receive(args, queue))


if __name__ == "__main__":
    asyncio.run(main())
