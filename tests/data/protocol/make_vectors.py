#!/usr/bin/env python3
"""Known answers for the session and pairing derivations, computed with the
Python standard library alone (hashlib, hmac; HKDF written out per RFC 5869),
independently of the C++ code. Run it to rewrite known_answers.json."""

import hashlib
import hmac
import json
import pathlib
import struct

SESSION_ID_LABEL = b"Tavrin session ID v1"
SESSION_KEY_LABEL = b"Tavrin session key v1"
PAIRING_LABEL = b"Tavrin pairing root key v1"
CONFIRMATION_LABEL = b"Tavrin pairing confirmation v1"

COMMANDS = ["heartbeat", "move", "leftClick", "rightClick", "scroll", "disarm",
            "arm", "aim", "dragStart", "dragEnd", "center"]


def hkdf_sha256(ikm, salt, info, length):
    prk = hmac.new(salt, ikm, hashlib.sha256).digest()
    okm, block, counter = b"", b"", 1
    while len(okm) < length:
        block = hmac.new(prk, block + info + bytes([counter]), hashlib.sha256).digest()
        okm += block
        counter += 1
    return okm[:length]


def u32(value):
    return struct.pack("<I", value)


def derive_root_key(pin, watch_nonce, mac_nonce, pairing_id):
    info = PAIRING_LABEL + mac_nonce + watch_nonce + u32(pairing_id)
    return hkdf_sha256(pin.encode("ascii"), watch_nonce, info, 32)


def confirmation_code(root_key, pairing_id, watch_nonce, mac_nonce):
    message = CONFIRMATION_LABEL + u32(pairing_id) + watch_nonce + mac_nonce
    return hmac.new(root_key, message, hashlib.sha256).digest()[:6]


def session(root_key, pairing_id, nonce):
    digest = hashlib.sha256(SESSION_ID_LABEL + u32(pairing_id) + nonce).digest()
    session_id = struct.unpack("<I", digest[:4])[0]
    info = SESSION_KEY_LABEL + u32(pairing_id) + nonce
    return session_id, hkdf_sha256(root_key, nonce, info, 32)


def seal(session_key, command, session_id, counter, x, y, timestamp):
    version = 2 if timestamp is None else 3
    body = struct.pack("<BBIIhh", version, COMMANDS.index(command), session_id, counter, x, y)
    if timestamp is not None:
        body += u32(timestamp)
    return body + hmac.new(session_key, body, hashlib.sha256).digest()[:6]


CASES = [
    {"pin": "042917", "watchNonce": bytes(range(0x00, 0x10)), "macNonce": bytes(range(0xF0, 0x100)),
     "pairingID": 0x01020304, "sessionNonce": bytes(range(0xA0, 0xB0))},
    {"pin": "000000", "watchNonce": bytes([0x55] * 16), "macNonce": bytes([0xAA] * 16),
     "pairingID": 0xFFFFFFFF, "sessionNonce": bytes(16)},
]

PACKETS = [
    {"command": "move", "counter": 7, "x": -1, "y": 300, "timestamp": None},
    {"command": "leftClick", "counter": 8, "x": 0, "y": 0, "timestamp": 1000},
    {"command": "aim", "counter": 4294967295, "x": -8000, "y": 32767, "timestamp": 4294967295},
    {"command": "scroll", "counter": 1, "x": -32768, "y": -20, "timestamp": None},
]


def main():
    cases = []
    for case in CASES:
        root_key = derive_root_key(case["pin"], case["watchNonce"], case["macNonce"], case["pairingID"])
        session_id, session_key = session(root_key, case["pairingID"], case["sessionNonce"])
        packets = []
        for packet in PACKETS:
            sealed = seal(session_key, packet["command"], session_id, packet["counter"],
                          packet["x"], packet["y"], packet["timestamp"])
            packets.append(dict(packet, sealed=sealed.hex()))
        cases.append({
            "pin": case["pin"],
            "watchNonce": case["watchNonce"].hex(),
            "macNonce": case["macNonce"].hex(),
            "pairingID": case["pairingID"],
            "sessionNonce": case["sessionNonce"].hex(),
            "rootKey": root_key.hex(),
            "confirmationCode": confirmation_code(root_key, case["pairingID"], case["watchNonce"],
                                                  case["macNonce"]).hex(),
            "sessionID": session_id,
            "sessionKey": session_key.hex(),
            "packets": packets,
        })
    out = {"source": "tests/data/protocol/make_vectors.py (Python hashlib/hmac, RFC 5869 HKDF)",
           "cases": cases}
    path = pathlib.Path(__file__).with_name("known_answers.json")
    path.write_text(json.dumps(out, indent=2) + "\n")


if __name__ == "__main__":
    main()
