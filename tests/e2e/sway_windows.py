#!/usr/bin/python3
"""Logs a sway compositor's window events, the compositor's own account of
which windows appeared, with their names and places.

    sway_windows.py SWAYSOCK > log     prints "ready" once subscribed, then one
                                       line per event: wall-clock time in
                                       microseconds, a blank, the event's JSON

(swaymsg -m prints nothing to say that it listens, and holds its output in a
buffer when it is not a terminal.)
"""

import json
import socket
import struct
import sys
import time

MAGIC = b"i3-ipc"
SUBSCRIBE = 2


def receive(connection, size):
    data = b""
    while len(data) < size:
        chunk = connection.recv(size - len(data))
        if not chunk:
            sys.exit(0)  # the compositor ended
        data += chunk
    return data


def message(connection):
    header = receive(connection, len(MAGIC) + 8)
    length, kind = struct.unpack("=II", header[len(MAGIC):])
    return kind, receive(connection, length)


connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
connection.connect(sys.argv[1])
payload = json.dumps(["window"]).encode()
connection.sendall(MAGIC + struct.pack("=II", len(payload), SUBSCRIBE) + payload)
_, reply = message(connection)
if not json.loads(reply).get("success"):
    sys.exit("sway_windows: the compositor refused the subscription: %s" % reply.decode())
print("ready", flush=True)
while True:
    _, event = message(connection)
    print("%d %s" % (time.time_ns() // 1000, json.dumps(json.loads(event))), flush=True)
