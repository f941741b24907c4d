#!/usr/bin/env python3
"""Runs `myrk5 download` against `myrk5-devsim` under every fault the simulator offers, at reply
latencies around and past the download's first wait, and sorts each result:

  right   exit 0 and the file is the device's log, every block once, in order; or exit 3 with the
          damaged entries marked where the device damages them on every reply
  fault   the download said it did not get everything (exit 1 or 3) and the file is a prefix of
          the device's log (or no file)
  WRONG   anything else: a block missing, doubled or out of order, or a fault reported as success

Usage: bench/acquisition/download_sweep.py [BUILD_DIR] [--quick] [--myrk5=PATH]
(--myrk5 runs another build's program, e.g. an older one, against this build's simulator)
Prints one line per run and the counts; exits 1 when any run is WRONG.
"""
import itertools
import os
import subprocess
import sys
import tempfile
import time

args = [a for a in sys.argv[1:] if not a.startswith("--")]
build = args[0] if args else os.path.join(os.path.dirname(__file__), "..", "..", "build")
quick = "--quick" in sys.argv
myrk5 = next((a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--myrk5=")),
             os.path.join(build, "cli", "myrk5"))
devsim = os.path.join(build, "sim", "myrk5-devsim")

ENTRIES = 30  # four blocks, the end marker in the last
LATENCIES = [0, 95, 105, 150] if quick else [0, 60, 95, 105, 150, 250, 700, 1000]
FAULTS = {
    "none": [],
    "first request lost": ["--drop", "index:0"],
    "NEXT lost": ["--drop", "index:2"],
    "a block's request lost twice": ["--drop", "block:2:2"],
    "reply lost": ["--reply-fault", "lost:1"],
    "garbled reply": ["--reply-fault", "garble:2"],
    "short reply": ["--reply-fault", "short:2"],
    "late reply": ["--reply-fault", "late:1:300"],
    "last block damaged once": ["--damage", "event:3:1:1"],
    "damaged once, then reply lost": ["--damage", "date:1:5:1", "--reply-fault", "lost:3"],
    "damaged for good": ["--damage", "event:1:3:1000", "--damage", "event:2:3:1000"],
}
ANSWERS = ["none", "echo"]


def run(tmp, latency, fault, answer):
    bus = tempfile.mkdtemp(dir=tmp)
    sim = subprocess.Popen(
        [devsim, "--dir", bus, "--generate", str(ENTRIES), "--seed", "4", "--answer-writes", answer,
         "--latency", str(latency)] + FAULTS[fault],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    sim.stdout.readline()  # ready: its socket path
    out = os.path.join(bus, "d.log")
    t0 = time.monotonic()
    p = subprocess.run([myrk5, "download", "--out", out], env={**os.environ, "MYRK5_VHID_DIR": bus},
                       capture_output=True, text=True, timeout=300)
    took = time.monotonic() - t0
    sim.terminate()
    sim.wait()
    data = open(out, "rb").read() if os.path.exists(out) else b""
    return p.returncode, data, took, p.stderr.strip().splitlines()


def marked(log):
    b = bytearray(log)
    for block in (1, 2):
        at = (block * 8 + 3) * 8
        b[at:at + 4] = bytes([0x0B, 0xFA, 0x00, 0x00])
    return bytes(b)


def main():
    counts = {"right": 0, "fault": 0, "WRONG": 0}
    with tempfile.TemporaryDirectory() as tmp:
        status, clean, _, _ = run(tmp, 0, "none", "none")
        if status != 0 or len(clean) != 4 * 64:
            print("the clean download failed:", status, len(clean))
            return 1
        for latency, fault, answer in itertools.product(LATENCIES, FAULTS, ANSWERS):
            status, data, took, err = run(tmp, latency, fault, answer)
            want = marked(clean) if fault == "damaged for good" else clean
            if (status == 0 and data == clean and fault != "damaged for good") or (status == 3 and data == want):
                verdict = "right"
            elif status in (1, 3) and want.startswith(data) and data != want:
                verdict = "fault"
            else:
                verdict = "WRONG"
            counts[verdict] += 1
            print(f"{verdict:5}  {latency:5} ms  writes {answer:4}  {fault:31}  exit {status}  "
                  f"{len(data):4} bytes  {took:5.1f} s  {err[-1] if err else ''}", flush=True)
    print(counts)
    return 1 if counts["WRONG"] else 0


if __name__ == "__main__":
    sys.exit(main())
