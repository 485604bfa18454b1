#!/usr/bin/env python3
"""Signs S3 requests with python3-botocore's S3 signer (S3SigV4Auth).

Input (JSON file, the one argument): {"access", "secret", "region", "rows":
[{"name", "method", "path" (raw, not encoded), "query": {name: value},
"headers": [[name, value]], "payload": hex SHA-256 or "UNSIGNED-PAYLOAD",
"ms": the signing instant in milliseconds since the epoch}]}. Prints
{name: {"authorization": the header, "date": the x-amz-date stamp}}.

The path is encoded here with urllib's quote (S3 signs the path as sent).
Header values are trimmed at both ends and keep their inner white space,
as the app's signer settles it; botocore would collapse inner runs.
"""
import datetime
import json
import sys
from urllib.parse import quote

from botocore.auth import S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials


class TrimOnlyS3SigV4Auth(S3SigV4Auth):
    def _header_value(self, value):
        return value.strip()


def main():
    spec = json.load(open(sys.argv[1], encoding="utf-8"))
    auth = TrimOnlyS3SigV4Auth(Credentials(spec["access"], spec["secret"]), "s3", spec["region"])
    out = {}
    for row in spec["rows"]:
        stamp = datetime.datetime.fromtimestamp(row["ms"] / 1000, datetime.timezone.utc).strftime("%Y%m%dT%H%M%SZ")
        headers = dict(row["headers"])
        headers["X-Amz-Date"] = stamp
        headers["X-Amz-Content-SHA256"] = row["payload"]
        host = next(value.strip() for name, value in row["headers"] if name.lower() == "host")
        request = AWSRequest(method=row["method"], url="https://" + host + quote(row["path"], safe="/~"),
                             headers=headers, params=row["query"])
        request.context["timestamp"] = stamp
        canonical = auth.canonical_request(request)
        signature = auth.signature(auth.string_to_sign(request, canonical), request)
        signed = auth.signed_headers(auth.headers_to_sign(request))
        out[row["name"]] = {
            "authorization": "AWS4-HMAC-SHA256 Credential=%s/%s, SignedHeaders=%s, Signature=%s"
            % (spec["access"], auth.scope(request).split("/", 1)[1], signed, signature),
            "date": stamp,
        }
    print(json.dumps(out))


main()
