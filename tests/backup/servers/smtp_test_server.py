#!/usr/bin/env python3
"""A mail server for the e-mail place's tests, on python3-aiosmtpd.

Arguments: port, mode, folder, user, password. Modes: "starttls" (STARTTLS
required before AUTH, which is required before MAIL), "plain" (no STARTTLS
offered, AUTH offered in the clear: a careful client must still never send
it), "implicit" (TLS from the first byte). The certificate is
<folder>/server.pem with <folder>/server.key. Every AUTH attempt and every
message is appended to <folder>/events.jsonl as {"event": "auth", "login",
"ok"} or {"event": "message", "from", "to", "file"}, the message itself
kept as <folder>/message-<n>.eml.
"""
import asyncio
import json
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def main() -> int:
    port, mode, folder, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
    events = os.path.join(folder, "events.jsonl")
    count = 0

    def record(event: dict) -> None:
        with open(events, "a", encoding="utf-8") as f:
            f.write(json.dumps(event) + "\n")

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user
              and auth_data.password.decode() == password)
        login = auth_data.login.decode() if isinstance(auth_data, LoginPassword) else ""
        record({"event": "auth", "login": login, "ok": ok})
        return AuthResult(success=ok, handled=False)

    class Keeper:
        async def handle_DATA(self, server, session, envelope):
            nonlocal count
            count += 1
            name = os.path.join(folder, f"message-{count}.eml")
            with open(name, "wb") as f:
                f.write(envelope.original_content or envelope.content)
            record({"event": "message", "from": envelope.mail_from, "to": envelope.rcpt_tos, "file": name})
            return "250 Message accepted"

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
    options = dict(authenticator=authenticator, auth_required=True, data_size_limit=64 * 1024 * 1024,
                   hostname="mail.test")
    if mode == "starttls":
        options.update(tls_context=context, require_starttls=True, auth_require_tls=True)
    else:
        options.update(auth_require_tls=False)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(
        lambda: SMTP(Keeper(), **options), host="127.0.0.1", port=port,
        ssl=context if mode == "implicit" else None))
    try:
        loop.run_forever()
    finally:
        server.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
