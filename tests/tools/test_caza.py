#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The speed hunt's rule on every capture of tests/data at every speed, on
the simulated receiver's UART model with a USB serial adapter's buffer
(caza_uart.py): a monitor set to "auto" never takes a wrong speed, and,
for every receiver whose epoch the line carries, shows the first fix within
the goal (1 s, plus 1 s per speed tried before the right one, within one
turn of reading), found in the first round of speeds: whether the receiver
is sending when the port opens or says nothing for a while after it (just
plugged in, starting cold), the time then counted from its first byte. A
fast receiver read at each slower speed, whose bursts give that speed a few
bytes each, has it left within an epoch.
Run: ORVELA_CAZA=build/tests/orvela_caza python3 tests/tools/test_caza.py
"""
import os
import unittest

import caza_uart

# a burst, the pause that ends it and two turns: how long a wrong speed is
# read when each burst of the receiver condemns it
UNA_EPOCA_S = caza_uart.gpsim.EPOCH_S + 0.25 + 2 * caza_uart.TURNO_S
INICIOS_A_LO_LARGO_S = [1.0 + 4.3 * k for k in range(12)]   # starts all along a capture


class Hunt(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.regla = caza_uart.Regla(os.environ["ORVELA_CAZA"])
        cls.lines = {c.name: caza_uart.gpsim.split_lines(c.read_bytes())
                     for c in caza_uart.captures()}

    @classmethod
    def tearDownClass(cls):
        cls.regla.close()

    def check(self, results):
        """Every case of results: the right speed, within the goal, in one round."""
        seen = set()
        for name, baud, start, bound, (t, before, tried, vain, _) in results:
            seen.add((name, baud))
            with self.subTest(capture=name, baud=baud, start=start):
                self.assertNotIn("HALLADA", tried)       # never a wrong speed
                if not caza_uart.cabe(self.lines[name], baud):
                    continue
                self.assertIsNotNone(t, "no fix: tried %s" % tried)
                self.assertEqual(tried[-1], baud)
                self.assertLessEqual(t, bound + caza_uart.TURNO_S, "tried %s" % tried)
                self.assertEqual(len(tried) - 1, before, "more than one round")
                self.assertEqual(vain, [])
        captures = caza_uart.captures()
        self.assertGreaterEqual(len(captures), 13)
        self.assertEqual(seen, {(c.name, b) for c in captures for b in caza_uart.RONDA})

    def test_every_capture_at_every_speed(self):
        self.check(caza_uart.casos(self.regla))

    def test_a_receiver_silent_after_the_port_opens_is_judged_from_its_first_byte(self):
        self.check(caza_uart.casos_silenciosos(self.regla))

    def test_a_fast_receiver_read_slowly_is_left_within_an_epoch_at_each_speed(self):
        for name, lines in self.lines.items():
            if not caza_uart.cabe(lines, 230400):
                continue
            for k, start in enumerate(INICIOS_A_LO_LARGO_S):
                phase = (k * 0.037) % caza_uart.TURNO_S
                t, _, tried, _, changes = caza_uart.caza(self.regla, lines, 230400, start, phase)
                with self.subTest(capture=name, start=start):
                    self.assertEqual(tried[-1], 230400)
                    # every speed but the first was set by a change: from then to the next
                    for speed, arrived, left in zip(tried[1:], changes, changes[1:]):
                        self.assertLessEqual(left - arrived, UNA_EPOCA_S,
                                             "%d read for %.2f s" % (speed, left - arrived))

    def test_the_adapter_hands_old_bytes_over_after_a_change(self):
        # what the model feeds the rule right after its first change holds
        # bytes received at the old speed: the adapter's buffer is modelled
        lines = self.lines["gpsd-mtk-mt3339.nmea"]
        cable = caza_uart.Cable(lines, 9600, 38400)
        cable.fed_to = 1.2
        cable.feed(1.25)                      # mid-burst, at the wrong speed
        before = cable.hand_over(1.25)
        self.assertGreater(len(before), 0)
        held = len(cable.adapter)
        self.assertGreater(held, 0)
        self.assertLessEqual(held, caza_uart.ADAPTADOR_BYTES)
        cable.set_speed(9600, 1.25)
        cable.feed(1.35)
        after = cable.hand_over(1.35)
        self.assertGreater(len(after), held)
        self.assertNotIn(b"$GP", after[:held])   # what the adapter held: 38400's garbage
        self.assertTrue(any(b > 0x7e or b == 0 for b in after[:held]))


if __name__ == "__main__":
    unittest.main()
