"""`sectab report` pages as a browser shows them: each page is loaded in headless Chromium through
chromedriver, and what it holds is read from the DOM and compared with what `sectab dump --json`,
`sectab check --json` and the stream's own bytes say.

Run as: report_browser_test.py --sectab PATH --streams DIR [--screenshots DIR] [unittest arguments]

Exits 77 (skipped) when Chromium, chromedriver or Python's selenium is missing, unless the
environment variable CI is set: there a missing browser is a failure.
"""

import argparse
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SECTAB = None
STREAMS = None
SCREENSHOTS = None
SKIPPED = 77
PACKET = 188
SECTIONS = ("summary", "services", "tr101290", "tables", "guide")
RATE = 2000000  # bit/s of the generated streams


def sectab(*args, stdin=None):
    return subprocess.run([SECTAB, *map(str, args)], input=stdin, capture_output=True)


def find_browser():
    """The Chromium and chromedriver binaries, or the reason they cannot be used."""
    try:
        import selenium  # noqa: F401
    except ImportError:
        return None, "Python's selenium is not installed (Debian: python3-selenium)"
    chromium = next(filter(None, map(shutil.which, ("chromium", "chromium-browser"))), None)
    driver = shutil.which("chromedriver") or ("/usr/bin/chromedriver" if Path("/usr/bin/chromedriver").exists() else None)
    if chromium is None:
        return None, "chromium is not installed (Debian: chromium)"
    if driver is None:
        return None, "chromedriver is not installed (Debian: chromium-driver)"
    return (chromium, driver), None


def open_browser(chromium, driver):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--window-size=1250,900"):
        options.add_argument(arg)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(driver), options=options)


def dump_tables(path, *args):
    r = sectab("dump", "--json", *args, path)
    assert r.returncode == 0, r.stderr
    return [json.loads(line) for line in r.stdout.decode().splitlines()]


def service_names(tables):
    """The non-empty service names of the last version of every SDT."""
    last = {}
    for t in tables:
        if t["table"] == "sdt":
            last[(t["table_id"], t["ts_id"])] = t
    names = set()
    for sdt in last.values():
        for s in sdt["services"]:
            for d in s["descriptors"]:
                name = d.get("decoded", {}).get("service_name", "") if d["tag"] == 0x48 else ""
                if name:
                    names.add(name)
    return names


def event_names(tables):
    return {d["decoded"]["event_name"] for t in tables if t["table"] == "eit" for e in t["events"]
            for d in e["descriptors"] if d["tag"] == 0x4D and "decoded" in d}


def pid_counts(data):
    counts = {}
    for off in range(0, len(data) - PACKET + 1, PACKET):
        if data[off] == 0x47:
            pid = ((data[off + 1] & 0x1F) << 8) | data[off + 2]
            counts[pid] = counts.get(pid, 0) + 1
    return counts


def descriptor(tag, body):
    return {"tag": tag, "length": len(body), "data": body.hex()}


def text(s):
    """A DVB string of UTF-8 bytes (selector 0x15) after its length byte."""
    b = b"\x15" + s.encode()
    return bytes([len(b)]) + b


class Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.browser = open_browser(*BROWSER)
        cls._tmp = tempfile.TemporaryDirectory(prefix="sectab-report-")
        cls.tmp = Path(cls._tmp.name)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls._tmp.cleanup()

    def report(self, stream, name, *args):
        page = self.tmp / f"{name}.html"
        r = sectab("report", *args, stream, "-o", page)
        self.assertEqual(r.returncode, 0, r.stderr)
        return page

    def load(self, page, shot_name):
        """Loads the page, checks that the browser logged no error, and keeps a screenshot of it."""
        self.browser.get(page.as_uri())
        severe = [entry for entry in self.browser.get_log("browser") if entry["level"] == "SEVERE"]
        self.assertEqual(severe, [])
        height = self.browser.execute_script("return document.documentElement.scrollHeight")
        shot = self.browser.execute_cdp_cmd("Page.captureScreenshot", {
            "format": "png", "captureBeyondViewport": True,
            "clip": {"x": 0, "y": 0, "width": 1250, "height": min(height, 8000), "scale": 1}})
        png = base64.b64decode(shot["data"])
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        (SCREENSHOTS / f"{shot_name}.png").write_bytes(png)

    def texts(self, selector):
        return self.browser.execute_script(
            "return Array.from(document.querySelectorAll(arguments[0]), e => e.textContent)", selector)

    def generated(self, name, *gen_args):
        out = self.tmp / f"{name}.ts"
        r = sectab("gen", *gen_args, "-o", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        return out


class Streams(Page):
    """The five sections of the pages of generated and captured streams hold what the stream holds."""

    def cases(self):
        # The bundled sample over 8 s: programs, services and an EIT schedule on a multiplex, whose
        # PMTs name PIDs it never carries (PID_error); a generated EIT schedule without SDT; a capture.
        sample = self.generated("sample", "sample", "--bitrate", RATE, "--duration", "8")
        return [("sample", sample, ["--bitrate", str(RATE)]),
                ("gen-eit", STREAMS / "gen-eit.ts", []),
                ("test-184", STREAMS / "test-184.ts", [])]

    def test_sections_hold_the_stream(self):
        from selenium.webdriver.common.by import By

        for name, stream, args in self.cases():
            with self.subTest(stream=name):
                self.load(self.report(stream, name, *args), f"report-{name}")
                for section in SECTIONS:
                    element = self.browser.find_element(By.ID, section)
                    self.assertTrue(element.is_displayed(), section)
                    self.assertTrue(element.find_element(By.TAG_NAME, "h2").text, section)

                # Every PID of the stream with its packet count, as the bytes give them.
                rows = self.browser.execute_script(
                    "return Array.from(document.querySelectorAll('#pids tr'), r => Array.from(r.cells, c => "
                    "c.textContent)).slice(1)")
                shown = {int(r[0].split()[0], 16): int(r[1]) for r in rows}
                self.assertEqual(shown, pid_counts(stream.read_bytes()))

                # The services tree names every service of the SDTs, and nothing else.
                tables = dump_tables(stream)
                self.assertEqual({n for n in self.texts("#services .service-name") if n}, service_names(tables))

                # The indicators that fired are those of check, with the same counts.
                check = sectab("check", "--json", *args, stream)
                fired = {}
                for line in check.stdout.decode().splitlines():
                    obj = json.loads(line)
                    if "summary" in obj:
                        fired[obj["summary"]] = fired.get(obj["summary"], 0) + obj["count"]
                status = self.browser.execute_script(
                    "return Array.from(document.querySelectorAll('#indicators tr.indicator'), r => "
                    "[r.dataset.indicator, r.className, Number(r.cells[3].textContent)])")
                self.assertGreater(len(status), 0)
                self.assertEqual({i: n for i, cls, n in status if n > 0}, fired)
                for indicator, cls, n in status:
                    self.assertEqual("ok" in cls.split(), n == 0, indicator)
                self.assertEqual(len(self.texts("#event-timeline text.label")), len(fired))

                # A lane per subtable with its section arrivals.
                self.assertGreater(len(self.texts("#section-chart g.lane")), 0)
                self.assertGreater(len(self.texts("#section-chart path.section")), 0)

                # The guide has events, each named as an EIT names it.
                names = self.texts("#guide-grid .guide-event .event-name")
                self.assertGreater(len([n for n in names if n]), 0)
                self.assertLessEqual(set(names) - {""}, event_names(tables))


class StreamText(Page):
    """Text from the stream is text on the page: names that look like markup stay names."""

    SERVICE = '<script>alert(1)</script> & "Co"'
    PROVIDER = "<b>Prov</b>"
    EVENT = "<img src=x onerror=alert(2)>"

    def stream(self):
        lines = [
            {"table": "pat", "pid": 0, "ts_id": 1, "version": 0, "current_next": 1,
             "programs": [{"number": 1, "pid": 256}]},
            {"table": "pmt", "pid": 256, "program_number": 1, "version": 0, "current_next": 1, "pcr_pid": 257,
             "descriptors": [], "es": [{"type": 2, "pid": 257, "descriptors": []}]},
            {"table": "sdt", "pid": 17, "table_id": 0x42, "ts_id": 1, "version": 0, "current_next": 1,
             "network_id": 1, "services": [{
                 "service_id": 1, "eit_schedule": 1, "eit_present": 1, "running_status": 4, "free_ca": 0,
                 "descriptors": [descriptor(0x48, bytes([1]) + text(self.PROVIDER) + text(self.SERVICE))]}]},
            {"table": "eit", "pid": 18, "table_id": 0x50, "service_id": 1, "version": 0, "current_next": 1,
             "ts_id": 1, "network_id": 1, "segment_last_section_number": 0, "last_table_id": 0x50, "events": [{
                 "event_id": 1, "start_time": "2026-12-22 10:00:00", "duration": "01:30:00", "running_status": 0,
                 "free_ca": 0, "descriptors": [descriptor(0x4D, b"eng" + text(self.EVENT) + bytes([0]))]}]},
        ]
        description = self.tmp / "markup.jsonl"
        description.write_text("".join(json.dumps(line) + "\n" for line in lines))
        return self.generated("markup", description, "--bitrate", RATE, "--duration", "1")

    def test_markup_in_names_is_shown_as_text(self):
        stream = self.stream()
        # The names went into the stream as given.
        tables = dump_tables(stream)
        self.assertEqual(service_names(tables), {self.SERVICE})
        self.assertEqual(event_names(tables), {self.EVENT})
        self.load(self.report(stream, "markup", "--bitrate", str(RATE)), "report-markup")
        self.assertEqual(self.texts("#services .service-name"), [self.SERVICE])
        self.assertEqual(self.texts("#services .provider"), [self.PROVIDER])
        self.assertEqual(self.texts("#guide .guide-service"), [self.SERVICE])
        self.assertEqual(self.texts("#guide-grid .event-name"), [self.EVENT])
        # None of it became an element: the page has no script, image or bold text at all.
        for tag in ("script", "img", "b"):
            self.assertEqual(self.browser.execute_script(f"return document.getElementsByTagName('{tag}').length"),
                             0, tag)


def main():
    global SECTAB, STREAMS, SCREENSHOTS, BROWSER
    p = argparse.ArgumentParser(description=__doc__, add_help=False)
    p.add_argument("--sectab", required=True)
    p.add_argument("--streams", required=True)
    p.add_argument("--screenshots", default=None)
    args, rest = p.parse_known_args()
    SECTAB, STREAMS = args.sectab, Path(args.streams)
    SCREENSHOTS = Path(args.screenshots or tempfile.mkdtemp(prefix="sectab-report-shots-"))
    SCREENSHOTS.mkdir(parents=True, exist_ok=True)
    BROWSER, reason = find_browser()
    if BROWSER is None:
        if os.environ.get("CI"):
            print(f"report_browser_test: {reason} (CI is set: a missing browser fails)", file=sys.stderr)
            sys.exit(1)
        print(f"report_browser_test: skipped: {reason}")
        sys.exit(SKIPPED)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
