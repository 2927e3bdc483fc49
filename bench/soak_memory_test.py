#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The soak's memory check on made-up samples: a leak trips it wherever it
grows, the step of becoming host does not."""
import os
import sys
import unittest

sys.dont_write_bytecode = True  # nothing left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import soak  # noqa: E402

WARMUP = 60.0
HOST_WARMUP = soak.HOST_WARMUP
LIMIT = soak.RSS_LIMIT_KB


def samples(seconds, kb_at):
    """One sample every five seconds, as the players send them."""
    return [(float(t), kb_at(float(t))) for t in range(0, seconds + 1, 5)]


def steady(kb_per_s):
    return lambda t: 100_000 + int(kb_per_s * t)


def step_at(when, step_kb, then_kb_per_s=0.0):
    """Flat until `when`, a step up within the next sample, then a slope."""
    return lambda t: 100_000 + (step_kb + int(then_kb_per_s * (t - when)) if t > when else 0)


class MemoryGrowthTest(unittest.TestCase):
    # name, seconds of samples, memory over time, times it became host, trips the limit
    CASES = [
        ("flat", 300, steady(0), [], False),
        ("a slow rise within the limit", 300, steady(30), [], False),
        ("a steady leak", 300, steady(50), [], True),
        ("the step of becoming host, then flat", 300, step_at(120, 9_000), [118], False),
        ("a step as big as the limit, then flat", 300, step_at(120, 20_000), [118], False),
        ("a leak that starts on becoming host", 300, step_at(120, 0, 120), [118], True),
        ("a steady leak across becoming host", 300, lambda t: steady(60)(t) + (8_000 if t > 120 else 0), [118],
         True),
        ("became host twice, each a step", 300, lambda t: 100_000 + 8_000 * ((t > 100) + (t > 200)), [98, 198],
         False),
        ("the first host steps at once", 300, step_at(2, 9_000), [0], False),
    ]

    def test_cases(self):
        for name, seconds, kb_at, host_since, trips in self.CASES:
            with self.subTest(name):
                growth = soak.memory_growth(samples(seconds, kb_at), 0.0, host_since, WARMUP, HOST_WARMUP)
                self.assertIsNotNone(growth)
                self.assertEqual(growth >= LIMIT, trips, f"growth {growth} kB")

    def test_no_stretch_past_its_warm_up(self):
        self.assertIsNone(soak.memory_growth(samples(50, steady(500)), 0.0, [], WARMUP, HOST_WARMUP))
        # Became host near the end: the stretch before it is still measured.
        self.assertGreaterEqual(soak.memory_growth(samples(300, steady(50)), 0.0, [280.0], WARMUP, HOST_WARMUP), LIMIT)


if __name__ == "__main__":
    unittest.main()
