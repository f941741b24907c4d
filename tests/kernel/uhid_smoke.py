#!/usr/bin/env python3
"""A USB HID device made through /dev/uhid, as the kernel bench sees it (run in the guest),
with none of the project's code: when the journeys fail, this tells whether the bench works.

  uhid_smoke.py roundtrip   as root: make the device, write a report through its hidraw node,
                            answer it from the uhid side, read the answer back
"""
import os
import select
import struct
import sys
import time

VENDOR, PRODUCT = 0x1209, 0x5A35
HID_ID = 'HID_ID=0003:%08X:%08X' % (VENDOR, PRODUCT)
NAME = b'MYRK5 kernel bench device'
# Vendor page 0xFF00: one 64-byte input and one 64-byte output report, no report IDs.
DESCRIPTOR = bytes([0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
                    0x09, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x81, 0x02,
                    0x09, 0x01, 0x95, 0x40, 0x91, 0x02, 0xC0])
REPORT = 64

# linux/uhid.h: struct uhid_event is a u32 type and a packed union of 4372 bytes.
UHID_DESTROY, UHID_START, UHID_OUTPUT, UHID_CREATE2, UHID_INPUT2 = 1, 2, 6, 11, 12
EVENT_SIZE = 4 + 4372
DATA_MAX = 4096
BUS_USB = 0x03


def event(kind, body):
    return struct.pack('<I', kind) + body.ljust(EVENT_SIZE - 4, b'\0')


def create(uhid):
    body = struct.pack('<128s64s64sHHIIII', NAME, b'kernel-bench', b'', len(DESCRIPTOR), BUS_USB,
                       VENDOR, PRODUCT, 1, 0) + DESCRIPTOR
    os.write(uhid, event(UHID_CREATE2, body))


def answer(uhid, data):
    os.write(uhid, event(UHID_INPUT2, struct.pack('<H', len(data)) + data))


def wait_readable(fd, seconds, what):
    if not select.select([fd], [], [], seconds)[0]:
        sys.exit('no %s within %d s' % (what, seconds))


def next_output(uhid, seconds):
    """The next UHID_OUTPUT's data, other events (START, OPEN, ...) passed over."""
    end = time.monotonic() + seconds
    while True:
        wait_readable(uhid, max(0.0, end - time.monotonic()), 'UHID_OUTPUT event')
        ev = os.read(uhid, EVENT_SIZE)
        if struct.unpack_from('<I', ev)[0] == UHID_OUTPUT:
            size = struct.unpack_from('<H', ev, 4 + DATA_MAX)[0]
            return ev[4:4 + size]


def find_node():
    for name in sorted(os.listdir('/sys/class/hidraw')):
        with open('/sys/class/hidraw/%s/device/uevent' % name) as f:
            if HID_ID in f.read().split('\n'):
                return '/dev/' + name
    return None


def wait_node(seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        node = find_node()
        if node and os.path.exists(node):
            return node
        time.sleep(0.02)
    sys.exit('no hidraw node for %s within %d s' % (HID_ID, seconds))


def reply_to(payload):
    # Not an echo: a device that answered with the request's bytes would not be told apart.
    return bytes((b ^ 0xA5) for b in payload)


def report_there_and_back(node, served_by):
    """Writes report ID 0 + 64 bytes to node; served_by(expected) answers; checks the reply."""
    payload = bytes(range(1, REPORT + 1))
    hidraw = os.open(node, os.O_RDWR)
    written = os.write(hidraw, b'\0' + payload)
    if written != REPORT + 1:
        sys.exit('hidraw write took %d of %d bytes' % (written, REPORT + 1))
    served_by(payload)
    wait_readable(hidraw, 5, 'input report on ' + node)
    back = os.read(hidraw, DATA_MAX)
    os.close(hidraw)
    if back != reply_to(payload):
        sys.exit('hidraw read %d bytes %s, not the %d-byte answer' % (len(back), back[:8].hex(), REPORT))
    print('report there and back through %s' % node)


def output_payload(data):
    """The payload of an output event, with the report ID 0 the kernel passes on."""
    if len(data) != REPORT + 1 or data[0] != 0:
        sys.exit('UHID_OUTPUT of %d bytes (%s...), not report ID 0 + %d' % (len(data), data[:4].hex(), REPORT))
    return data[1:]


def roundtrip():
    uhid = os.open('/dev/uhid', os.O_RDWR)
    create(uhid)
    node = wait_node(10)

    def serve(expected):
        got = output_payload(next_output(uhid, 5))
        if got != expected:
            sys.exit('UHID_OUTPUT carried %s..., not the report written' % got[:8].hex())
        answer(uhid, reply_to(got))
    report_there_and_back(node, serve)
    os.write(uhid, event(UHID_DESTROY, b''))


if __name__ == '__main__':
    modes = {'roundtrip': roundtrip}
    if len(sys.argv) != 2 or sys.argv[1] not in modes:
        sys.exit(__doc__)
    modes[sys.argv[1]]()
