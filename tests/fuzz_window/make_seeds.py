#!/usr/bin/env python3
"""Writes a starting corpus for tray_dispatch_fuzzer into the folder given.

Each seed is a sequence of steps in the byte layout the fuzzer reads: the
payloads from the front (a backslash doubled, each payload ended by a
backslash and another character) and the kinds of the steps from the back,
the first step's kind last. The payloads are real tray descriptions, partial
updates and notifications, encoded with protoc from text format, so that the
fuzzer starts from what the agent sends rather than from nothing.

    tests/fuzz_window/make_seeds.py /tmp/tray-corpus
"""

import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
PROTO = "quor/protocol/system_tray.proto"

LIST, GET_LIST, PARTIAL, NOTIFICATION, TIME, OPEN, BACK, FRESH_IDS, HUGE_THEN_SMALL = 0, 1, 2, 4, 5, 6, 7, 8, 9


def encode(type_name, text):
    return subprocess.run(
        ["protoc", f"--encode=quor.protocol.system_tray.{type_name}", f"-I{ROOT / 'protocol'}", PROTO],
        input=text.encode(), capture_output=True, check=True, cwd=ROOT / "protocol").stdout


def seed(steps):
    front = bytearray()
    kinds = bytearray()
    for kind, payload in steps:
        front += payload.replace(b"\\", b"\\\\") + b"\\n"
        kinds.insert(0, kind)
    return bytes(front + kinds)


THREE = (ROOT / "tests/e2e_window/data/three_devices.txtpb").read_text()

TWO = """
title: "Pylon two" language: "de"
devices {
  device_id: "headset-7f3a21" display_name: "Headset"
  header_control { id: "headset-7f3a21/power" toggle { value: false on_text: "On" off_text: "Off" } }
  controls { id: "headset-7f3a21/eq" list { text: "EQ" selected_value: "b"
    entries { display_text: "A" value: "a" } entries { display_text: "B" value: "b" color: "#12345678" }
    entries { display_text: "B again" value: "b" } } }
  controls { id: "headset-7f3a21/volume" slider { min: 0 max: 100 value: 130 step: 7 steps: 3 unit: "dB" } }
}
devices { device_id: "mouse" display_name: "Mouse" statuses { id: "mouse/rate" report_rate { } } }
"""

PARTIALS = [
    """statuses { id: "headset-7f3a21/battery" battery { percentage: 5 is_charging: true } }
       controls { id: "headset-7f3a21/power" toggle { value: false on_text: "On" off_text: "Off" } }""",
    """controls { id: "headset-7f3a21/eq" list { text: "EQ" selected_value: "x"
         entries { display_text: "X" value: "x" color: "not a colour" } } }
       controls { id: "new-control" button { text: "New" } statuses { id: "s1" text { text: "t" } } }""",
    """controls { id: "headset-7f3a21/volume" audio_mixer { value: 4294967295 } }
       controls { id: "headset-7f3a21/volume" label { text: "now a label" } }
       statuses { id: "headset-7f3a21/volume" icon { } }""",
    """controls { id: "m" audio_matrix_mixer { mixer { id: "m" } mute { id: "m" } } }
       controls { id: "b" audio_balance_mixer { range { minimum: -10 maximum: 10 value: 0 step: 0 } } }""",
]

NOTIFICATIONS = [
    """title: "Hello" message: "World" timeout { seconds: 30 minutes: 1 }""",
    """message: "no title, no timeout" """,
    """title: "long" timeout { days: 4294967295 hours: 4294967295 }""",
]


def main():
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    three = encode("SystemTray", THREE)
    two = encode("SystemTray", TWO)
    partials = [encode("SystemTray.Updates", p) for p in PARTIALS]
    notifications = [encode("Notification", n) for n in NOTIFICATIONS]
    seeds = {
        "three": [(LIST, three)],
        "views": [(LIST, three), (OPEN, b""), (BACK, b""), (OPEN, b"x"), (PARTIAL, partials[1]), (OPEN, b"xx"),
                  (LIST, two), (OPEN, b"xxx"), (BACK, b"x"), (OPEN, b"no such view")],
        "three-then-two": [(LIST, three), (GET_LIST, two), (LIST, three)],
        "partials": [(LIST, three)] + [(PARTIAL, p) for p in partials] + [(LIST, two)],
        "partials-alone": [(PARTIAL, p) for p in partials],
        "notifications": [(NOTIFICATION, n) for n in notifications] + [(TIME, b"x" * 40)],
        "fresh-ids": [(LIST, three), (FRESH_IDS, b"\x00\x01\x02\x03"), (OPEN, b""), (PARTIAL, partials[0]),
                      (LIST, two), (FRESH_IDS, b"\x02")],
        "huge-then-small": [(LIST, two), (HUGE_THEN_SMALL, three), (OPEN, b"x"), (BACK, b""),
                            (HUGE_THEN_SMALL, two)],
        "everything": [(LIST, two), (PARTIAL, partials[0]), (NOTIFICATION, notifications[0]), (TIME, b"xx"),
                       (PARTIAL, partials[1]), (LIST, three), (OPEN, b"x"), (PARTIAL, partials[2]),
                       (PARTIAL, partials[3]), (BACK, b"")],
    }
    for name, steps in seeds.items():
        (out / f"seed-{name}").write_bytes(seed(steps))


if __name__ == "__main__":
    main()
