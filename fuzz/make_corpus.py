#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into corpus/<target>/.

Each seed is a small, well-formed or nearly well-formed input that takes its target
past its first checks; the fuzzer works outward from them. Rerun after a change here:
  python3 fuzz/make_corpus.py
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def block_crc(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0xB599) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def sd2(body, le=None, fcs=None, end=0x16):
    le = len(body) if le is None else le
    fcs = sum(body) & 0xFF if fcs is None else fcs
    return bytes([0x68, le, le, 0x68]) + bytes(body) + bytes([fcs, end])


def text_reply(text, da=100, sa=127):
    return sd2([da, sa, 0x07, 0xF5] + list(text))


def request(command, da=127, sa=100):
    return sd2([da, sa, 0x47, 0xF5] + list(command))


def reception(command, stream, flags=0, echo_at=0, garble_at=0, gaps=(255, 255)):
    """The reply_reception target's input: flags, command length, echo and garble
    positions, two gap positions, the command, the line."""
    return bytes([flags, len(command), echo_at, garble_at, gaps[0], gaps[1]]) + bytes(command) + bytes(stream)


def s2(address, data):
    body = [len(data) + 4, (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF] + list(data)
    return "S2" + "".join("%02X" % b for b in body) + "%02X" % (~sum(body) & 0xFF)


def s_blok(address, data):
    p = bytes([0x73, address & 0xFF, (address >> 8) & 0xFF, (address >> 16) & 0xFF, len(data)]) + bytes(data)
    c = block_crc(p)
    return p + bytes([c & 0xFF, c >> 8])


def n_blok(base, present):
    """present: {index: byte}"""
    bitmap = [0] * 16
    for j in present:
        bitmap[j // 8] |= 1 << (j % 8)
    p = bytes([0x6E, base & 0xFF, (base >> 8) & 0xFF, (base >> 16) & 0xFF] + bitmap)
    p += bytes(present[j] for j in sorted(present))
    c = block_crc(p)
    return p + bytes([c & 0xFF, c >> 8])


def state(base, present):
    """The block_payload target's state part: base (LE 32 bits), map, data."""
    bitmap = [0] * 16
    data = [0xFF] * 128
    for j, b in present.items():
        bitmap[j // 8] |= 1 << (j % 8)
        data[j] = b
    return base.to_bytes(4, "little") + bytes(bitmap) + bytes(data)


def window_record(address, data):
    """The block_window target's record operation."""
    return bytes([0x00, (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF, len(data)]) + bytes(data)


def run_record(address, data):
    """The image_runs target's record."""
    return bytes([(address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF, len(data)]) + bytes(data)


good_sd2 = text_reply(b"ok\r")
CORPUS = {
    "reply_frame": {
        "sc": b"\xE5",
        "sd1": bytes([0x10, 100, 127, 0x07, (100 + 127 + 7) & 0xFF, 0x16]),
        "sd2_ok": good_sd2,
        "sd2_le255": sd2([100, 127, 0x07, 0xF5] + [0x41] * 251),
        "sd2_empty": sd2([]),
        "sd2_bad_fcs": sd2([100, 127, 0x07, 0xF5, 0x2A], fcs=0),
        "sd2_le_ler": bytes([0x68, 5, 6, 0x68]) + good_sd2[4:],
        "sd2_no_end": sd2([100, 127, 0x07, 0xF5, 0x2A], end=0x17),
        "sd2_short": good_sd2[:-3],
        "late_then_reply": good_sd2 + text_reply(b"*"),
        # Read as a command's request too: station 127, source 100 (16 bits each), command.
        "request": bytes([127, 0, 100, 0]) + b"I000000\r",
        "request_zero_byte": bytes([127, 0, 100, 0]) + b"W0\x00\r",
    },
    "reply_reception": {
        "reply": reception(b"I000000\r", text_reply(b"ZV384 monitor 1.0, stanice 127\r")),
        "echo_then_reply": reception(b"I000000\r", text_reply(b"ok\r"), flags=0x01),
        "noise_echo_noise_reply": reception(b"rpl2\r", b"\x00\xFF\x55\x16" + text_reply(b"ok\r"), flags=0x01,
                                            echo_at=2),
        # Three waits before the echo and three after it (gap waits: flags bits 4-7).
        "echo_between_silences": reception(b"rpl2\r", text_reply(b"ok\r"), flags=0x01 | 0x20 | 0x80,
                                           gaps=(0, 15)),
        "garbled_echo": reception(b"I000000\r", text_reply(b"ok\r"), flags=0x03, garble_at=9),
        "echo_twice": reception(b"I000000\r", text_reply(b"ok\r"), flags=0x05),
        "silent_station": reception(b"I000000\r", b"", flags=0x01),
        "line_fails": reception(b"I000000\r", b"\x55", flags=0x09),
        "block": reception(s_blok(0x010000, bytes(range(16))), text_reply(b"*010000\r"), flags=0x01),
        "sd1_after_echo": reception(b"I\r", bytes([0x10, 100, 127, 0x07, 0xEA, 0x16]), flags=0x01),
    },
    # Station address, chunk size (0: all at once), then the bytes from the host.
    "station_requests": {
        "identify": bytes([127, 0]) + request(b"I000000\r"),
        "write_read_bytewise": bytes([127, 1]) + request(b"W000100<11\r") + request(b"R000100,01\n\r"),
        "noise_and_stray_header": bytes([127, 5]) + b"\x00\x68\x68\x40\x40\x68" + request(b"rpl2\r"),
        "two_addresses": bytes([5, 0]) + request(b"rpl2\r") + request(b"rpl2\r", da=5),
        "s_blok": bytes([127, 0]) + request(s_blok(0x010004, b"\x01\x02\x03")),
        "n_blok": bytes([127, 7]) + request(n_blok(0x010080, {0: 1, 2: 3, 127: 9})),
        "serial": bytes([127, 0]) + request(b"W700000<3132333435363738\r"),
        "clock_and_ssn": bytes([127, 0]) + request(b"G20250314,13450901:FF0040\r")
        + request(b"G00700000,00000008,00FFFE17:FF0014\r"),
        "speed_and_go": bytes([127, 0]) + request(b"W00004F<01\r") + request(b"G:FF0000\r"),
        "longest_read": bytes([127, 0]) + request(b"R0FFFFC0,7C\n\r"),
        "end_record": bytes([127, 0]) + request(b"S804010000FA\r"),
        # The stream read as one command text.
        "text_write": bytes([127, 0]) + b"W001000<0102AB\r",
        "text_read_wraps": bytes([127, 0]) + b"R1FFFFFF,10\n\r",
        "raw_s_blok": bytes([127, 0]) + s_blok(0xFFFFF0, bytes(range(32))),
        "raw_n_blok": bytes([127, 0]) + n_blok(0x020000, {5: 1, 6: 2, 100: 3}),
    },
    "s2_record": {
        "demo": s2(0x010000, b"Zavlo384: ukazkovy obraz pameti.").encode(),
        "no_data": s2(0x000080, b"").encode(),
        "longest": s2(0xFFFF00, bytes(range(251))).encode(),
        "lower_case": s2(0x01ABCD, b"\xAB\xCD\xEF").lower().encode(),
        "bad_sum": (s2(0x010000, b"\x01\x02")[:-2] + "00").encode(),
        "trailing_blank": (s2(0x010000, b"\x01\x02") + " ").encode(),
        "count_03": b"S2030100FB00",
        "not_hex_address": b"S2050100G0AA4F",
        "not_hex_data": b"S2050100007Z89",
    },
    "script_lines": {
        "crlf": b"I000000\r\n;comment\r\n#init.cmd\r\n!ok\r\n",
        "lone_cr_lf": b"a\rb\nc\r\n\r\nd",
        "nul": b"first\r\nsecond\0third\r\n",
        "no_end": b"S804000000FB",
        "empty_lines": b"\n\n\r\r\n",
    },
    # First byte: length of the check text (or command); the rest is the reply.
    "reply_check": {
        "found": b"\x02ok" + b"ok\r",
        "not_found": b"\x03xyz" + b"ok\r",
        "own_text": b"\x0Aok!vadne!" + b"nic\r",
        "bang_at_end": b"\x03ok!" + b"ko\r",
        "end_record": b"\x0DS804000000FB\r" + b"*\r",
        "end_record_no_star": b"\x0DS804000000FB\r" + b"ok\r",
        "negative": b"\x02I0" + b"E?\r",
        "empty_reply": b"\x02I0",
    },
    # Arguments split at NUL bytes.
    "arguments": {
        "none": b"",
        "port_speed_parity": b"com2\0b19200\0m2",
        "address_then_port": b"d5\0COM3",
        "queued": b"#init.cmd\0I000000\0b9600.0",
        "not_options": b"b57600\0COM10\0m3\0p3f9",
        "addresses": b"D\0Stop\0d127\0s$64",
        "classic": b"i3\0p3f8\0B56700\0M1",
    },
    "block_payload": {
        "state_full_window": state(0x010000, {j: j for j in range(128)}),
        "state_gap": state(0x010080, {**{j: 0x11 for j in range(4, 10)}, **{j: 0x22 for j in range(40, 44)}}),
        "state_last_byte": state(0xFFFF80, {127: 0x5A}),
        "state_scattered": state(0x000100, {j: j ^ 0x5A for j in range(0, 128, 3)}),
        "s_blok": s_blok(0x010004, b"\x01\x02\x03"),
        "s_blok_full": s_blok(0x010000, bytes(128)),
        "n_blok": n_blok(0x010080, {0: 1, 2: 3, 127: 9}),
        "n_blok_one_run": n_blok(0x020000, {5: 1, 6: 2}),
    },
    # First byte: the piece, 1 + byte % 64; the rest is the reply.
    "read_reply": {
        "one_byte": b"\x00=41\r",
        "full_piece": b"\x3F=" + b"".join(b"%02X" % (i * 3 & 0xFF) for i in range(64)) + b"\r",
        "lower_case": b"\x01=abcd\r",
        "more_than_asked": b"\x00=414243\r",
        "odd_digits": b"\x01=414\r",
        "short": b"\x02=4142\r",
        "not_equals": b"\x00*\r",
    },
    # First byte: the speed item for "@speed" (byte % 16 - 1) and the record's time.
    "special_lines": {
        "binget": b"\x08@binget010000,000100>boot.bin",
        "binget_not_hex": b"\x08@binget01000G,000010>x",
        "binput": b"\x08@binput010000<boot.bin",
        "binput_syntax": b"\x08@binput010000>boot.bin",
        "speed": b"\x08@speed5",
        "speed_refused_start": b"\x09@speed1",
        "ssn": b"\x08@SSN00012345 Line A;lot 7",
        "ssn_forged_record": b'\x08@SSN00012345 A","","x","2020/01/01,00:00"\r\n"","","B","99999999","","","2020',
        "ssn_short": b"\x08@SSN1234567",
    },
    # Operations: 0 record (address, count, data), 1 send, 2 drop, 3 fail the next sends.
    "block_window": {
        "one_window": window_record(0x010000, range(16)) + b"\x01",
        "across_a_boundary": window_record(0x03007C, range(8)) + b"\x01",
        "gaps": window_record(0x020013, b"\x11\x22") + window_record(0x02007F, b"\x44") + b"\x01",
        "past_the_end": window_record(0xFFFFF8, range(16)) + b"\x01",
        "longest_at_the_end": window_record(0xFFFFFF, [i & 0xFF for i in range(251)]) + b"\x01",
        "window_zero": window_record(0x000010, b"\x01\x02") + window_record(0x000080, b"\x03") + b"\x01",
        "failing_then_retried": window_record(0x040000, b"\x05") + b"\x03\x02" + window_record(0x040100, b"\x06")
        + window_record(0x040101, b"\x07") + b"\x01",
        "dropped": window_record(0x050000, b"\x08") + b"\x02" + window_record(0x050080, b"\x09") + b"\x01",
    },
    # Records: 3 address bytes (low 12 bits used), a count, the data.
    "image_runs": {
        "in_order": run_record(0x100, range(100)) + run_record(0x164, range(100)),
        "reversed": run_record(0x164, range(100)) + run_record(0x100, range(100)),
        "overlapping": run_record(0x200, [1] * 40) + run_record(0x230, [2] * 40) + run_record(0x210, [3] * 60),
        "gaps": run_record(0x300, [4] * 3) + run_record(0x305, [5]) + run_record(0x2F0, [6]),
    },
    "text_convert": {
        "czech_utf8": "Příliš žluťoučký kůň".encode("utf-8"),
        "czech_cp1250": "Příliš žluťoučký kůň".encode("cp1250"),
        "undefined_cp1250": b"\x81\x83\x88\x90\x98",
        "broken_utf8": b"\xC3\x28\xE2\x82\xF0\x9F",
        "hex_setting": b"  -$7fFFffff",
        "decimal_edge": b"-2147483648",
        "hex_field": b"00107f",
        # A finding: overlong forms were taken for the character they hide.
        "overlong_utf8": b"\x01\x00\x04\x06z\xE0\x81\x81og",
    },
}


def main():
    for target, seeds in CORPUS.items():
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
