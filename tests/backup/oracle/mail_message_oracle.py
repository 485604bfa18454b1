#!/usr/bin/env python3
"""Reads a mail as received, independently of the app, with Python's email
package.

Input (JSON file, the one argument): {"file": the raw message, "at": an ISO
8601 UTC time or null}. Prints {"subject" (decoded), "from", "to", "body"
(the text part, line breaks as "\\n"), "attachments": [{"filename", "type",
"disposition", "size", "sha256"}], "expected_subject": "Velkani backup · "
and "at" in this machine's local time as YYYY-MM-DD HH:MM, when given}.
"""
import datetime
import email
import email.policy
import hashlib
import json
import sys


def main() -> int:
    with open(sys.argv[1], encoding="utf-8") as f:
        given = json.load(f)
    with open(given["file"], "rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.default)
    out = {"subject": str(message["subject"]), "from": str(message["from"]), "to": str(message["to"]),
           "body": None, "attachments": []}
    for part in message.walk():
        if part.is_multipart():
            continue
        if part.get_content_disposition() == "attachment":
            payload = part.get_payload(decode=True)
            out["attachments"].append({"filename": part.get_filename(), "type": part.get_content_type(),
                                       "disposition": part.get_content_disposition(), "size": len(payload),
                                       "sha256": hashlib.sha256(payload).hexdigest()})
        elif part.get_content_type() == "text/plain" and out["body"] is None:
            out["body"] = part.get_content().replace("\r\n", "\n")
    if given.get("at"):
        local = datetime.datetime.fromisoformat(given["at"]).astimezone()
        out["expected_subject"] = "Velkani backup \u00b7 " + local.strftime("%Y-%m-%d %H:%M")
    print(json.dumps(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
