#!/usr/bin/env python3
"""zavlo384-cli.exe under Wine against the Linux simulated station, end to end.

The station serves a pseudo-terminal behind the link that wine-up.sh maps to COM14; each
test starts its own station there and stops it. Run by ctest in the Windows build:

    cli_e2e.py BUILD_DIR STATION EXAMPLES_DIR

with WINEPREFIX and the rest of Wine's environment set (tests/win32/CMakeLists.txt). What
Wine cannot show is in the README's list of checks by hand on Windows.
"""
import fcntl
import hashlib
import json
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

BUILD, STATION, EXAMPLES = (os.path.abspath(a) for a in sys.argv[1:4])
CLI = os.path.join(BUILD, "bin", "zavlo384-cli.exe")
LINK = os.path.join(BUILD, "serial", "com14")
WINE = shutil.which("wine") or "/usr/lib/wine/wine64"
MONITOR = "Odpověď: ZV384 monitor 1.0, stanice 127"
# Generous: a loaded two-core machine, and Wine starting each program.
RUN_LIMIT = 120


def expected_image(s24_path, first, count):
    """The bytes demo.s24's S2 records put into [first, first + count), 0xFF elsewhere."""
    image = bytearray(b"\xff" * count)
    with open(s24_path, encoding="ascii") as f:
        for line in f:
            line = line.strip()
            if not line.startswith("S2"):
                continue
            n = int(line[2:4], 16)
            address = int(line[4:10], 16)
            data = bytes.fromhex(line[10:10 + 2 * (n - 4)])
            for i, b in enumerate(data):
                if first <= address + i < first + count:
                    image[address + i - first] = b
    return bytes(image)


class Station:
    """The simulated station on COM14's link, stopped (and its image saved) on exit."""

    def __init__(self, folder, *options):
        self.pid_file = os.path.join(folder, "station.pid")
        subprocess.run([STATION, "--link", LINK, "--daemon", "--pid-file", self.pid_file, *options],
                       check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=60)
        # The station holds a lock on its pid file while it serves.
        self.lock = open(self.pid_file)
        self.pid = int(self.lock.read())

    def stop(self):
        if self.lock is None:
            return
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        fcntl.flock(self.lock, fcntl.LOCK_EX)  # until it has saved its image and ended
        self.lock.close()
        self.lock = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def cli(*args, cwd=None):
    return subprocess.run([WINE, CLI, *args], cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=RUN_LIMIT)


def text(b):
    return b.decode("utf-8")


class OnTerminal:
    """The program with stdin, stdout and stderr on a pseudo-terminal, where Wine gives it
    a console: its output comes through the console, typed keys go in."""

    def __init__(self, *args):
        self.master, slave = pty.openpty()
        self.process = subprocess.Popen([WINE, CLI, *args], stdin=slave, stdout=slave, stderr=slave,
                                        start_new_session=True)
        os.close(slave)
        self.seen = b""

    def shown(self):
        # Wine's console draws with cursor sequences and ends lines with \r\r\n.
        plain = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", self.seen).replace(b"\r", b"")
        return plain.decode("utf-8", errors="replace")

    def wait_for(self, wanted, limit=RUN_LIMIT):
        """Reads until `wanted` has been shown (bytes: as they came, sequences and all),
        the program has ended or `limit` seconds have passed (the progress line redraws on
        and on); whether it was shown."""
        end = time.monotonic() + limit
        while wanted not in (self.seen if isinstance(wanted, bytes) else self.shown()):
            left = end - time.monotonic()
            ready, _, _ = select.select([self.master], [], [], max(left, 0))
            if not ready:
                return False
            try:
                chunk = os.read(self.master, 4096)
            except OSError:  # the terminal's other end is closed: the program ended
                return False
            if not chunk:
                return False
            self.seen += chunk
        return True

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        os.close(self.master)


class CliUnderWine(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="cli_e2e.", dir=BUILD)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_command_port_names_and_missing_port(self):
        with Station(self.dir):
            for port in ("COM14", "com14", "\\\\.\\COM14"):
                r = cli("--port", port, "I000000")
                self.assertEqual(r.returncode, 0, (port, r.stderr))
                self.assertIn(MONITOR, text(r.stdout).splitlines(), port)
                self.assertIn("=== Dokončeno: ", text(r.stdout))
            listed = text(cli("--list-ports").stdout).splitlines()
            self.assertTrue(any(line.startswith("COM14\t") for line in listed), listed)
            # "@speedn" goes to 38400 Bd, which Wine carries: the command goes out and the
            # next line runs at the new speed.
            r = cli("--port", "COM14", "@speedn", "I000000")
            self.assertEqual(r.returncode, 0, text(r.stderr))
            self.assertIn(MONITOR, text(r.stdout).splitlines())
            # The others switch only to speeds outside the standard list, which Wine sets
            # as 38400: the port must refuse to go on at a speed nobody asked for.
            r = cli("--port", "COM14", "@speed5", "I000000")
            self.assertEqual(r.returncode, 1)
            self.assertIn("Nelze nastavit parametry.", text(r.stdout))
            self.assertNotIn(MONITOR, text(r.stdout))

        # The diagnosis on the second line, in Czech, as on Linux.
        r = cli("--port", "COM29", "I000000")
        self.assertEqual(r.returncode, 2)
        self.assertEqual(text(r.stderr).splitlines(),
                         ["Port COM29 nelze vybrat.", "Zařízení \\\\.\\COM29 neexistuje."])
        self.assertEqual(r.stdout, b"")

        r = cli("--wait-port", "5", "I000000")
        self.assertEqual(r.returncode, 2)
        self.assertIn("--wait-port", text(r.stderr))

    def test_console_shows_czech_the_progress_line_and_stops(self):
        # On a console the lines go out as characters: UTF-8 bytes written there would be
        # taken in the console's code page and mangled.
        term = OnTerminal("--port", "COM29", "I000000")
        try:
            self.assertTrue(term.wait_for("neexistuje."), term.shown())
            self.assertIn("Zařízení \\\\.\\COM29 neexistuje.", term.shown())
            self.assertEqual(term.process.wait(timeout=RUN_LIMIT), 2)
        finally:
            term.close()

        # The progress line (the job's line, redrawn in place) while a reply is awaited,
        # and the stop through the console handler. A Ctrl+C typed on Wine's console does
        # not reach the handler while the program reads no input: SIGINT stands in.
        with Station(self.dir, "--drop-replies"):
            term = OnTerminal("--port", "COM14", "--timeout", "600000", "I000000")
            try:
                self.assertTrue(term.wait_for("Odesílá se příkaz: I000000"), term.shown())
                self.assertTrue(term.wait_for(b"\r\x1b[KI000000"), term.seen)
                term.process.send_signal(signal.SIGINT)
                with self.assertRaises(subprocess.TimeoutExpired):
                    term.process.wait(timeout=2)
                term.process.send_signal(signal.SIGINT)
                self.assertTrue(term.wait_for("=== Přerušeno: "), term.shown())
                self.assertEqual(term.process.wait(timeout=RUN_LIMIT), 1)
            finally:
                term.close()

    def test_demo_downloads_reads_back_and_records(self):
        # Czech names on the command line, for the script and the record: the wide
        # command line must bring them through.
        work = os.path.join(self.dir, "práce")
        os.mkdir(work)
        shutil.copy(os.path.join(EXAMPLES, "demo.cmd"), os.path.join(work, "ukázka.cmd"))
        for name in ("demo.s24", "rexa01.prn"):
            shutil.copy(os.path.join(EXAMPLES, name), work)
        open(os.path.join(work, "readback.bin"), "wb").close()
        saved = os.path.join(self.dir, "image.bin")
        first, count = 0x010000, 0x009234

        with Station(self.dir, "--save", saved) as station:
            r = cli("--port", "COM14", "--verify", "--json", "záznam.json", "--log", "deník.log", "#ukázka.cmd",
                    cwd=work)
            station.stop()
        self.assertEqual(r.returncode, 0, text(r.stderr))
        expected = expected_image(os.path.join(EXAMPLES, "demo.s24"), first, count)
        with open(os.path.join(work, "readback.bin"), "rb") as f:
            self.assertEqual(f.read(), expected, "@binget's bytes")
        with open(saved, "rb") as f:
            self.assertEqual(f.read()[first:first + count], expected, "the station's memory")
        with open(os.path.join(work, "rexa01.prn"), encoding="cp1250") as f:
            self.assertRegex(f.read().splitlines()[-1], r'^"","","Demo line","00012345","","lot 1",')

        # The log: every report line as on stdout, after its local time.
        with open(os.path.join(work, "deník.log"), encoding="utf-8") as f:
            logged = f.read().splitlines()
        self.assertEqual([line.split(" ", 1)[1] for line in logged], text(r.stdout).splitlines())
        self.assertRegex(logged[0], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d")
        self.assertIn(MONITOR, logged[1])

        with open(os.path.join(work, "záznam.json"), encoding="utf-8") as f:
            records = [json.loads(line) for line in f]
        self.assertEqual(len(records), 2)
        job, summary = records
        self.assertEqual(job["line"], "#ukázka.cmd")
        self.assertEqual(job["port"], "COM14")
        self.assertEqual(job["result"], "ok")
        self.assertGreater(job["bytes_downloaded"], 0)
        with open(os.path.join(EXAMPLES, "demo.s24"), "rb") as f:
            self.assertEqual(job["image_sha256"], [hashlib.sha256(f.read()).hexdigest()])
        self.assertEqual(job["serial_number"], "00012345")
        self.assertIs(job["verified"], True)
        self.assertTrue(any(line.startswith("Ověřeno bajtů: ") for line in text(r.stdout).splitlines()))
        self.assertEqual((summary["summary"], summary["ok"], summary["exit_status"]), (True, 1, 0))

    def test_interrupt_stops_after_the_attempt_and_a_second_aborts(self):
        # A station that never answers and a reply time-out far beyond the test: only the
        # second interrupt ends the wait. Wine delivers SIGINT to the console handler as
        # Ctrl+C.
        record = os.path.join(self.dir, "record.json")
        with Station(self.dir, "--drop-replies"):
            p = subprocess.Popen([WINE, CLI, "--port", "COM14", "--timeout", "600000", "--json", record, "I000000"],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                first = p.stdout.readline()
                self.assertEqual(text(first).strip(), "Odesílá se příkaz: I000000")
                p.send_signal(signal.SIGINT)
                with self.assertRaises(subprocess.TimeoutExpired):
                    p.wait(timeout=2)  # the attempt goes on
                p.send_signal(signal.SIGINT)
                out, _ = p.communicate(timeout=RUN_LIMIT)
            finally:
                if p.poll() is None:
                    p.kill()
                    p.wait()
        self.assertEqual(p.returncode, 1)
        self.assertIn("=== Přerušeno: ", text(out))
        with open(record, encoding="utf-8") as f:
            records = [json.loads(line) for line in f]
        self.assertEqual(records[0]["result"], "stopped")
        self.assertEqual(records[-1]["exit_status"], 1)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
