# SPDX-License-Identifier: MIT
"""Run by test_receiver inside a private devpts, where no other program's
terminal can be touched and pty numbers are given out from 0: the monitor
reads a receiver on its bare pty, the receiver goes away, and another
terminal, cooked as a shell's with a line typed into it, gets the same
number. Prints, as JSON, what became of that terminal and of the monitor."""

import json
import os
import sys
import termios
import time

import harness as h

COORDS = "48 07.0380'N 011 31.0000'E"
TRIES_S = 3.5          # more than three of the monitor's tries, one a second
TYPED = b"tecleado\n"


def main():
    receiver = h.Pty()
    m = h.Monitor(args=[receiver.path])
    try:
        receiver.send(h.COMPLETE + b"\r\n")
        m.wait_line(COORDS)
        number = receiver.path
        receiver.unplug()
        m.wait_errors(lambda e: e.startswith("Receptor desconectado: "), 1, 10)
        master, slave = os.openpty()
        settings = termios.tcgetattr(slave)
        os.write(master, TYPED)
        time.sleep(TRIES_S)
        opened = sorted(n for n, target in m.descriptors().items() if target == number)
        m.key("Escape", hold=0.3)
        status = m.wait()
        os.set_blocking(slave, False)
        try:
            left = os.read(slave, 100).decode()
        except BlockingIOError:
            left = ""
        json.dump({"device": number,
                   "same number": os.ttyname(slave) == number,
                   "settings kept": termios.tcgetattr(slave) == settings,
                   "typed line left": left,
                   "descriptors on it": opened,
                   "status": status,
                   "errors": m.error_output()}, sys.stdout)
    finally:
        m.stop()


if __name__ == "__main__":
    main()
