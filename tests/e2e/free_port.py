#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints a loopback port free for TCP and UDP right now (the kernel's pick),
# so end-to-end runs side by side never meet on one.
import socket

while True:
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as t:
        t.bind(("127.0.0.1", 0))
        port = t.getsockname()[1]
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as u:
            try:
                u.bind(("127.0.0.1", port))
            except OSError:
                continue
    print(port)
    break
