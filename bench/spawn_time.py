#!/usr/bin/env python3
"""Runs one command with its output discarded and prints its wall time and
processor time (user + system of the child), in microseconds.

Timing starts at the spawn, so the caller's own cost of building a long
argument list is not counted."""
import os
import subprocess
import sys
import time

start = time.perf_counter()
child = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
_, status, usage = os.wait4(child.pid, 0)
wall = time.perf_counter() - start
print(int(wall * 1e6), int((usage.ru_utime + usage.ru_stime) * 1e6))
