#!/usr/bin/env python3
"""Expected values for the key-vault tests, computed apart from the product:
BLAKE2b from Python's hashlib and a plain XSalsa20-Poly1305 written here.

  vault_vectors.py derive SERIAL MACS CPUINFO_PATH HWCAP
      MACS: hexadecimal addresses joined by commas; HWCAP: a number or "none".
      Prints "name hex" lines: serial_part, network_part, cpu_part,
      cpu_part_legacy, key, legacy_key, nonce.
  vault_vectors.py seal KEY NONCE RECORD      (hexadecimal)
      Prints the sealed bytes (tag, then the encrypted record) in hexadecimal.
  vault_vectors.py legacy-vault SERIAL MACS CPUINFO_PATH HWCAP VAULT SECRETS
      Writes VAULT sealed under the legacy key over a random record, and the
      record and both keys as "name hex" lines to SECRETS, so that a test
      process can learn them only after the code it checks has run.
"""
import hashlib
import os
import struct
import sys

MASK = 0xFFFFFFFF
MODEL_TEXTS = [b"CPU implementer", b"CPU architecture", b"CPU variant", b"CPU part", b"CPU revision"]


def blake2b(data, size):
    return hashlib.blake2b(data, digest_size=size).digest()


def lines_of(data):
    """The lines of a file as a line reader gives them, each with its line end."""
    lines = []
    start = 0
    while start < len(data):
        end = data.find(b"\n", start)
        end = len(data) if end < 0 else end + 1
        lines.append(data[start:end])
        start = end
    return lines


def derived(serial, macs, cpuinfo_path, hwcap):
    with open(cpuinfo_path, "rb") as f:
        cpuinfo = f.read()
    serial_part = blake2b(serial.encode(), 16)
    network_part = blake2b(b"".join(bytes.fromhex(m) for m in macs.split(",")), 16)
    model = b"".join(line for line in lines_of(cpuinfo) for text in MODEL_TEXTS if text in line)
    out = {"serial_part": serial_part, "network_part": network_part, "nonce": blake2b(serial.encode(), 24),
           "cpu_part_legacy": blake2b(cpuinfo, 16)}
    if hwcap != "none":
        out["cpu_part"] = blake2b(model + struct.pack("<I", int(hwcap, 0) & MASK), 16)
        out["key"] = blake2b(serial_part + network_part + out["cpu_part"], 32)
    out["legacy_key"] = blake2b(serial_part + network_part + out["cpu_part_legacy"], 32)
    return out


def derive(serial, macs, cpuinfo_path, hwcap):
    for name, value in derived(serial, macs, cpuinfo_path, hwcap).items():
        print(name, value.hex())


def legacy_vault(serial, macs, cpuinfo_path, hwcap, vault_path, secrets_path):
    values = derived(serial, macs, cpuinfo_path, hwcap)
    record = os.urandom(496)
    with open(vault_path, "wb") as f:
        f.write(seal(values["legacy_key"], values["nonce"], record))
    with open(secrets_path, "w") as f:
        for name, value in (("record", record), ("key", values["key"]), ("legacy_key", values["legacy_key"])):
            print(name, value.hex(), file=f)


def rotl(v, c):
    return ((v << c) & MASK) | (v >> (32 - c))


def quarter(x, a, b, c, d):
    x[b] ^= rotl((x[a] + x[d]) & MASK, 7)
    x[c] ^= rotl((x[b] + x[a]) & MASK, 9)
    x[d] ^= rotl((x[c] + x[b]) & MASK, 13)
    x[a] ^= rotl((x[d] + x[c]) & MASK, 18)


def rounds(x):
    for _ in range(10):
        for a, b, c, d in ((0, 4, 8, 12), (5, 9, 13, 1), (10, 14, 2, 6), (15, 3, 7, 11),
                           (0, 1, 2, 3), (5, 6, 7, 4), (10, 11, 8, 9), (15, 12, 13, 14)):
            quarter(x, a, b, c, d)


def salsa_input(key, sixteen):
    s = struct.unpack("<4I", b"expand 32-byte k")
    k = struct.unpack("<8I", key)
    n = struct.unpack("<4I", sixteen)
    return [s[0], *k[:4], s[1], *n, s[2], *k[4:], s[3]]


def hsalsa20(key, nonce16):
    x = salsa_input(key, nonce16)
    rounds(x)
    return struct.pack("<8I", x[0], x[5], x[10], x[15], x[6], x[7], x[8], x[9])


def salsa20_stream(key, nonce8, length):
    out = b""
    counter = 0
    while len(out) < length:
        start = salsa_input(key, nonce8 + struct.pack("<Q", counter))
        x = list(start)
        rounds(x)
        out += struct.pack("<16I", *[(a + b) & MASK for a, b in zip(x, start)])
        counter += 1
    return out[:length]


def poly1305(message, key):
    r = int.from_bytes(key[:16], "little") & 0x0FFFFFFC0FFFFFFC0FFFFFFC0FFFFFFF
    s = int.from_bytes(key[16:32], "little")
    p = (1 << 130) - 5
    acc = 0
    for i in range(0, len(message), 16):
        acc = (acc + int.from_bytes(message[i:i + 16] + b"\x01", "little")) * r % p
    return ((acc + s) % (1 << 128)).to_bytes(16, "little")


def seal(key, nonce, record):
    stream = salsa20_stream(hsalsa20(key, nonce[:16]), nonce[16:24], 32 + len(record))
    cipher = bytes(a ^ b for a, b in zip(record, stream[32:]))
    return poly1305(cipher, stream[:32]) + cipher


def main(argv):
    if len(argv) == 6 and argv[1] == "derive":
        derive(argv[2], argv[3], argv[4], argv[5])
    elif len(argv) == 8 and argv[1] == "legacy-vault":
        legacy_vault(*argv[2:8])
    elif len(argv) == 5 and argv[1] == "seal":
        print(seal(*(bytes.fromhex(a) for a in argv[2:5])).hex())
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
