#!/usr/bin/env python3
# Writes the small .log fixture of the log tests and the rows the decoder must give
# for it (run from this folder). The expected rows come from this file's own table
# and time formatting, never from the program's output.

def stamp(y, mo, d, h, mi, s):
    yf = (y - 2000) & 63
    return bytes([(yf * 4 + mo // 4) & 255, ((mo % 4) * 64 + d * 2 + h // 16) & 255,
                  ((h % 16) * 16 + mi // 4) & 255, ((mi % 4) * 64 + s) & 255])

def entry(code, data, st):
    return bytes([code, (data >> 16) & 255, (data >> 8) & 255, data & 255]) + st

def time_text(b):
    # The device's time as the grid shows it: month/day/year hour:minute:second AM/PM,
    # morning hours with a leading zero, afternoon hours without; month or day 0 as 1.
    b4, b3, b2, b1 = b
    year = 2000 + b4 // 4
    month = (b3 >> 6) | ((b4 & 3) << 2)
    day = (b3 >> 1) & 31
    hour = (b2 >> 4) | ((b3 & 1) << 4)
    minute = ((b2 & 15) << 2) | (b1 >> 6)
    second = b1 & 63
    if hour > 12:
        h, suffix = str(hour - 12), "PM"
    else:
        h, suffix = "%02d" % (12 if hour == 0 else hour), "PM" if hour == 12 else "AM"
    return "%02d/%02d/%d %s:%02d:%02d %s" % (month or 1, day or 1, year, h, minute, second, suffix)

# Each entry with the event text the grid shows, whether user mode shows it, and the
# "BAD" mark. None: the grid shows the entry in neither mode.
ROWS = [
    (bytes.fromhex("C4000000571CD149"), "Evacuate", True, False),
    (entry(0x12, 345, stamp(2021, 12, 14, 0, 30, 0)), "Battery Low 3.45", True, False),
    (entry(0xB6, 0, stamp(2021, 12, 14, 1, 0, 0)), "Watchdog Reset", False, False),
    (entry(0x06, 0x323130, stamp(2020, 2, 29, 9, 7, 3)), "MYRK Ready V2.1.0", True, False),
    (entry(0x00, 0xFA0000, stamp(2016, 1, 1, 0, 0, 0)), "Turn Off", True, True),
    (entry(0x07, 0x1CD149, stamp(2021, 6, 30, 12, 30, 0)), "Clock Set 14 1:05:09 PM", True, False),
    (entry(0xD1, 65, stamp(2021, 12, 14, 22, 0, 0)), "Internal Heat Alarm Activated 65c", True, False),
    (bytes(8), None, False, False),                                     # all 0x00
    (entry(0xB4, 1234, stamp(2022, 1, 2, 3, 4, 5)), "Software Build Number 1234 Installed", True, False),
    (entry(0x09, 250, stamp(2022, 1, 2, 15, 0, 0)), "Alarm Delay Set 250ms", True, False),
    (entry(0x13, 0xFFFFFF, stamp(2022, 1, 2, 15, 0, 1)), "Battery Voltage?", True, False),
    (entry(100, 7, stamp(2022, 1, 2, 15, 0, 2)), "100 7", False, False),   # outside the table
    (entry(0xCC, 0xFA0000, stamp(2022, 1, 2, 15, 0, 3)), "Abandon", True, False),  # no BAD for Abandon
    (entry(0xB7, 0x00A1F3, stamp(2022, 1, 2, 15, 0, 4)), "Log Reset Reason 00A1F3", False, False),
    (bytes.fromhex("FFADBEEF00000000"), None, False, False),             # end of log
    (b"\xff" * 8, None, False, False),                                   # erased
]

def expected(factory):
    lines = ["idx\ttime\tevent\tbad\traw\tdata"]
    n = 0
    for raw, text, user, bad in ROWS:
        if text is None or not (factory or user):
            continue
        n += 1
        data = raw[1] << 16 | raw[2] << 8 | raw[3]
        lines.append("\t".join([str(n), time_text(raw[4:8]), text, "BAD" if bad else "",
                                "-".join(str(b) for b in raw), str(data)]))
    return "\n".join(lines) + "\n"

sample = b"".join(raw for raw, _, _, _ in ROWS)
assert len(sample) == 128
open("sample.log", "wb").write(sample)
open("sample.user.tsv", "w", newline="\n").write(expected(False))
open("sample.factory.tsv", "w", newline="\n").write(expected(True))
