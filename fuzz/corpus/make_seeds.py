#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets: a few small inputs each.

The files named cov-<hash> are not written here: they are inputs that a
coverage-guided run of scripts/fuzz found, kept after a libFuzzer merge
because each reaches code the written seeds do not.

Run from anywhere: python3 fuzz/corpus/make_seeds.py
"""
import base64
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def tlv(tag, content):
    n = len(content)
    if n < 0x80:
        length = bytes([n])
    else:
        raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
        length = bytes([0x80 | len(raw)]) + raw
    return bytes([tag]) + length + content


# RFC 8410 section 10.3: Ed25519 OneAsymmetricKey with attribute and public key.
RFC8410 = bytes.fromhex(
    "3072020101300506032b657004220420d4ee72dbf913584ad5b6d8f1f769f8ad3afe7c28cbf1d4fbe097a88f44755842"
    "a01f301d060a2a864886f70d01090914310f0c0d437572646c652043686169727381210019bf44096984cdfe8541bac1"
    "67dc3b96c85086aa30b6b6cb0c5c38ad703166e1")

SPKI = tlv(0x30, tlv(0x30, bytes.fromhex("06092a864886f70d0101010500")) + tlv(0x03, b"\x00" + tlv(0x30, bytes.fromhex("020100020103"))))

MIXED = tlv(0x30, b"".join([
    bytes.fromhex("020200ff"),
    bytes.fromhex("06146983f09da7ebcfdee0c7a1a7b2c0948cc8f9d776"),
    tlv(0x17, b"230102150405Z"),
    tlv(0x18, b"20231231235959.25Z"),
    tlv(0x0C, "caf\u00e9".encode()),
    tlv(0x13, b"Example CA"),
    tlv(0x16, b"a@example.org"),
    bytes.fromhex("010100 0500 03020780"),
    tlv(0x31, bytes.fromhex("020101020102")),
    tlv(0xA0, bytes.fromhex("0101ff")),
    bytes.fromhex("9f1f00 bf810000"),
]))

DEEP = b""
for _ in range(51):
    DEEP = tlv(0x30, DEEP)

PEM_KEY = ("-----BEGIN PRIVATE KEY-----\n"
           + "\n".join(base64.b64encode(RFC8410).decode()[i:i + 64] for i in range(0, 160, 64))
           + "\n-----END PRIVATE KEY-----\n")

SEEDS = {
    "der": {
        "pkcs8_ed25519": RFC8410,
        "spki": SPKI,
        "mixed_types": MIXED,
        "deep_51": DEEP,
        "indefinite": bytes.fromhex("3080020100 0000"),
        "trailing_byte": SPKI + b"\x00",
    },
    "pem": {
        "private_key.pem": PEM_KEY.encode(),
        "two_blocks_crlf.pem": ("Bag Attributes\r\n-----BEGIN CERTIFICATE-----\r\nZm9v\r\n-----END CERTIFICATE-----\r\n"
                                "-----BEGIN X509 CRL-----\r\nYmFy\r\n-----END X509 CRL-----\r\n").encode(),
        "encrypted_headers.pem": ("-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n"
                                  "DEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n\nZm9vYmFy\n"
                                  "-----END RSA PRIVATE KEY-----\n").encode(),
        "armour.asc": ("-----BEGIN PGP PUBLIC KEY BLOCK-----\nVersion: test\n\nmQENBF\nZm9v\n=Ab+/\n"
                       "-----END PGP PUBLIC KEY BLOCK-----\n").encode(),
        "mismatched_end.pem": b"-----BEGIN A-----\nZm9v\n-----END B-----\n",
    },
    "json_reader": {
        "zeek_x509.json": b'{"ts":1700000000.5,"fingerprint":"ab","certificate":{"version":3,"subject":"CN=a"},"san":null}\n',
        "zeek_array.json": b'[null,"fp",null,null,null,null,null,null,null]',
        "escapes.json": b'{"a\\u0062":"\\ud83d\\ude00\\n\\"","n":[0,-0,1e5,-12,18446744073709551616],"t":true,"f":false}',
        "duplicate.json": b'{"method":"get","method":"post"}',
        "lone_surrogate.json": b'["\\ud800"]',
        "deep.json": b"[" * 129 + b"]" * 129,
    },
    "base64": {
        "padded": b"Zm9vYmE=",
        "unpadded": b"Zm9vYmE",
        "url_safe": b"-_-_",
        "bad_bits": b"Zh==",
    },
}

for target, files in SEEDS.items():
    folder = os.path.join(HERE, target)
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
