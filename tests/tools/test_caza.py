#!/usr/bin/env python3
"""The speed hunt's rule on every capture of tests/data at every speed, on
the simulated receiver's UART model (caza_uart.py): a monitor set to "auto"
finds every receiver, never takes a wrong speed, and shows the first fix
within the goal (1 s, plus 1 s per speed tried before the right one) for a
receiver that sends text only. Receivers that mix binary packets or bytes
broken at start-up into their sentences may lose a round of speeds.
Run: ORVELA_CAZA=build/tests/orvela_caza python3 tests/tools/test_caza.py
"""
import os
import unittest

import caza_uart

BINARY_MARGIN_S = 4.0   # what a receiver with binary bytes may take over the goal


def plain_text(capture):
    data = (caza_uart.DATA / capture).read_bytes()
    return all(32 <= b <= 126 or b in (10, 13) for b in data)


class Hunt(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.regla = caza_uart.Regla(os.environ["ORVELA_CAZA"])
        cls.results = list(caza_uart.casos(cls.regla))

    @classmethod
    def tearDownClass(cls):
        cls.regla.close()

    def test_every_capture_at_every_speed(self):
        seen = set()
        for name, baud, start, bound, (t, before, tried) in self.results:
            seen.add((name, baud))
            with self.subTest(capture=name, baud=baud, start=start):
                self.assertIsNotNone(t, "no fix: tried %s" % tried)
                self.assertNotIn("HALLADA", tried)
                self.assertEqual(tried[-1], baud)
                margin = caza_uart.TURNO_S / 2 + (0 if plain_text(name) else BINARY_MARGIN_S)
                self.assertLessEqual(t, bound + margin, "tried %s" % tried)
        captures = caza_uart.captures()
        self.assertGreaterEqual(len(captures), 8)
        self.assertEqual(seen, {(c.name, b) for c in captures for b in caza_uart.RONDA})

    def test_a_plain_receiver_is_found_in_the_first_round(self):
        # every speed before the right one is tried once, none twice
        for name, baud, start, bound, (t, before, tried) in self.results:
            if plain_text(name):
                with self.subTest(capture=name, baud=baud, start=start):
                    self.assertEqual(len(tried) - 1, before)   # one round, no second


if __name__ == "__main__":
    unittest.main()
