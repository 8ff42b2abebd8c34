#!/usr/bin/env python3
"""A tiny STUN responder for the home-network lab: it answers every Binding request with the
address and port it came from (XOR-MAPPED-ADDRESS and MAPPED-ADDRESS), from the address and
port it was sent to, whatever CHANGE-REQUEST asks. A router of the lab (miniupnpd) learns its
external address from it.

    stun_responder.py ADDRESS PORT
"""
import socket
import struct
import sys

MAGIC = 0x2112A442


def answer(request, source):
    if len(request) < 20:
        return None
    kind, length, magic = struct.unpack("!HHI", request[:8])
    if kind != 0x0001 or length + 20 != len(request) or length % 4 != 0:
        return None
    transaction = request[8:20]
    ip = socket.inet_aton(source[0])
    port = source[1]
    attributes = b""
    # MAPPED-ADDRESS, as the older form of the protocol has it.
    attributes += struct.pack("!HHBBH", 0x0001, 8, 0, 1, port) + ip
    if magic == MAGIC:
        xport = port ^ (MAGIC >> 16)
        xip = struct.unpack("!I", ip)[0] ^ MAGIC
        attributes += struct.pack("!HHBBHI", 0x0020, 8, 0, 1, xport, xip)
    return struct.pack("!HHI", 0x0101, len(attributes), magic) + transaction + attributes


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 64
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((sys.argv[1], int(sys.argv[2])))
    print(f"stun: listening on {sys.argv[1]}:{sys.argv[2]}", flush=True)
    while True:
        data, source = sock.recvfrom(2048)
        reply = answer(data, source)
        if reply is not None:
            sock.sendto(reply, source)
            print(f"stun: {source[0]}:{source[1]}", flush=True)


if __name__ == "__main__":
    sys.exit(main())
