#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The speed hunt's rule on every capture of tests/data at every speed, on
the simulated receiver's UART model with a USB serial adapter's buffer
(caza_uart.py): a monitor set to "auto" never takes a wrong speed, and,
for every receiver whose epoch the line carries, shows the first fix within
the goal (1 s, plus 1 s per speed tried before the right one, within one
turn of reading), found in the first round of speeds. A receiver starting
cold, which sends a few bytes a second, may take longer at the fastest
speed, where the slow speeds read one or two bytes of it a second.
Run: ORVELA_CAZA=build/tests/orvela_caza python3 tests/tools/test_caza.py
"""
import os
import unittest

import caza_uart

ARRANQUE_EN_FRIO = "gpsd-gps320fw-coldboot.nmea"
COLD_MARGIN_S = 4.0     # what the cold start may take over the goal


class Hunt(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.regla = caza_uart.Regla(os.environ["ORVELA_CAZA"])
        cls.results = list(caza_uart.casos(cls.regla))
        cls.lines = {c.name: caza_uart.gpsim.split_lines(c.read_bytes())
                     for c in caza_uart.captures()}

    @classmethod
    def tearDownClass(cls):
        cls.regla.close()

    def test_every_capture_at_every_speed(self):
        seen = set()
        for name, baud, start, bound, (t, before, tried, vain) in self.results:
            seen.add((name, baud))
            with self.subTest(capture=name, baud=baud, start=start):
                self.assertNotIn("HALLADA", tried)       # never a wrong speed
                if not caza_uart.cabe(self.lines[name], baud):
                    continue
                self.assertIsNotNone(t, "no fix: tried %s" % tried)
                self.assertEqual(tried[-1], baud)
                margin = caza_uart.TURNO_S + (COLD_MARGIN_S if name == ARRANQUE_EN_FRIO else 0)
                self.assertLessEqual(t, bound + margin, "tried %s" % tried)
                self.assertEqual(len(tried) - 1, before, "more than one round")
                self.assertEqual(vain, [])
        captures = caza_uart.captures()
        self.assertGreaterEqual(len(captures), 13)
        self.assertEqual(seen, {(c.name, b) for c in captures for b in caza_uart.RONDA})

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
