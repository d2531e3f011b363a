#!/usr/bin/env python3
"""Writes colliding_agents.log: a W3C log of 1,100 requests, each with its own
User-Agent, all 48 characters of printable text that share one value of the
program's string hash. Such keys need no search: in a text of more than 16
bytes, a 16-byte block whose second half equals the running seed makes the
seed 0 whatever its first half holds, so every agent that differs only there
hashes alike. Only the prefix is searched for, until that seed is printable.

usage: make_colliding_agents.py   (writes beside itself; run once)
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "analysis"))
from summary_reader import W0, W1, W2, hash_bytes, mix  # noqa: E402

COUNT = 1100
LENGTH = 48
TAIL = b") Gecko/2010 Fx"  # the last 16 bytes, with the separator below
ALLOWED = set(range(0x21, 0x7F)) - set(b'+"\\,#%')
DIGITS = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"


def seed_after_first_block(block):
    seed = mix(W2, LENGTH ^ W1) ^ W0
    return mix(seed ^ struct.unpack_from("<Q", block, 8)[0], struct.unpack_from("<Q", block, 0)[0] ^ W1)


def main():
    for attempt in range(10 ** 7):
        prefix = b"Mozilla/" + "".join(DIGITS[attempt // 62 ** k % 62] for k in range(8)).encode()
        seed = struct.pack("<Q", seed_after_first_block(prefix))
        if all(c in ALLOWED for c in seed):
            break
    else:
        sys.exit("no printable seed found")
    agents = []
    for i in range(COUNT):
        free = f"(v{i:05d}x".encode()[:8].ljust(8, b"_")
        agent = prefix + free + seed + b" " + TAIL
        assert len(agent) == LENGTH
        agents.append(agent.replace(b" ", b"+"))
    hashes = {hash_bytes(a) for a in agents}
    assert len(hashes) == 1 and len(set(agents)) == COUNT
    lines = ["#Software: Microsoft Internet Information Services 10.0",
             "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip "
             "cs(User-Agent) sc-status sc-substatus sc-win32-status time-taken"]
    for i, agent in enumerate(agents):
        lines.append(f"2026-03-02 10:{i // 60 % 60:02d}:{i % 60:02d} 10.0.0.5 GET /index.html - 443 - "
                     f"198.51.100.{i % 250 + 1} {agent.decode()} 200 0 0 15")
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "colliding_agents.log")
    with open(path, "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
