#!/usr/bin/env python3
# Writes the small .log fixtures of the log tests (run from this folder).
def stamp(y, mo, d, h, mi, s):
    yf = (y - 2000) & 63
    return bytes([(yf * 4 + mo // 4) & 255, ((mo % 4) * 64 + d * 2 + h // 16) & 255,
                  ((h % 16) * 16 + mi // 4) & 255, ((mi % 4) * 64 + s) & 255])

def entry(code, data, st):
    return bytes([code, (data >> 16) & 255, (data >> 8) & 255, data & 255]) + st

sample = b"".join([
    bytes.fromhex("C4000000571CD149"),                      # Evacuate
    entry(0x12, 345, stamp(2021, 12, 14, 0, 30, 0)),         # Battery Low 3.45
    entry(0xB6, 0, stamp(2021, 12, 14, 1, 0, 0)),            # Watchdog Reset (factory)
    entry(0x06, 0x323130, stamp(2020, 2, 29, 9, 7, 3)),      # MYRK Ready V2.1.0
    entry(0x00, 0xFA0000, stamp(2016, 1, 1, 0, 0, 0)),       # Turn Off, BAD
    entry(0x07, 0x1CD149, stamp(2021, 6, 30, 12, 30, 0)),    # Clock Set 14 1:05:09 PM
    entry(0xD1, 65, stamp(2021, 12, 14, 22, 0, 0)),          # heat alarm 65c
    bytes(8),                                                # all 0x00
    entry(0xB4, 1234, stamp(2022, 1, 2, 3, 4, 5)),           # build number
    entry(0x09, 250, stamp(2022, 1, 2, 15, 0, 0)),           # Alarm Delay Set 250ms
    entry(0x13, 0xFFFFFF, stamp(2022, 1, 2, 15, 0, 1)),      # Battery Voltage?
    entry(100, 7, stamp(2022, 1, 2, 15, 0, 2)),              # outside the table (factory)
    entry(0xCC, 0xFA0000, stamp(2022, 1, 2, 15, 0, 3)),      # Abandon, no BAD
    entry(0xB7, 0x00A1F3, stamp(2022, 1, 2, 15, 0, 4)),      # Log Reset Reason (factory)
    bytes.fromhex("FFADBEEF00000000"),                       # end of log
    b"\xff" * 8,
])
assert len(sample) == 128
open("sample.log", "wb").write(sample)
