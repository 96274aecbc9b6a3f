#!/usr/bin/env python3
"""The milter's metrics file read back by Debian's Prometheus node exporter:
mail goes through a private Postfix on 127.0.0.1 to a milter started with
-m FILE in a textfile folder; the node exporter's textfile collector, on a
free 127.0.0.1 port, serves the counts over HTTP, and they agree with the
SPs `rurizuvod -s` gives for the same messages; a reload and the stop each
write a summary line to syslog; a metrics file that cannot be written stops
the start.

usage: metrics_end_to_end.py MILTER RURIZUVOD SOURCE_DIR
Exits 77 (skipped) when not run as root, or Postfix or the node exporter is
not installed."""

import os
import re
import shutil
import signal
import subprocess
import sys
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from private_postfix import PrivatePostfix, free_port, postfix_available, wait_for_port  # noqa: E402
from postfix_end_to_end import Harness, check, corpus, failures, send_all  # noqa: E402

NODE_EXPORTER = "prometheus-node-exporter"
SAMPLE = re.compile(r"^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{[^}]*\})? (\S+)$")


def samples(text):
    """{(name, labels): value} of an exposition text."""
    found = {}
    for line in text.splitlines():
        match = SAMPLE.match(line)
        if match and not line.startswith("#"):
            found[(match.group(1), match.group(2) or "")] = float(match.group(3))
    return found


def scrape(port):
    with urllib.request.urlopen("http://127.0.0.1:%d/metrics" % port, timeout=10) as reply:
        return samples(reply.read().decode("utf-8"))


def verdict(sp):
    sp = float(sp)
    return "spam" if sp >= 99 else "ham" if sp < 45 else "unsure"


def wait_for_counts(port, want, seconds=60.0):
    """Scrapes until every wanted sample has its value; gives the last scrape."""
    deadline = time.monotonic() + seconds
    seen = {}
    while time.monotonic() < deadline:
        try:
            seen = scrape(port)
        except OSError:
            seen = {}
        if all(seen.get(key) == value for key, value in want.items()):
            break
        time.sleep(0.2)
    return seen


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    if not postfix_available() or shutil.which(NODE_EXPORTER) is None:
        print("skipped: needs root, Postfix and " + NODE_EXPORTER)
        return 77
    h = Harness(*sys.argv[1:4])
    exporter = None
    try:
        textfiles = os.path.join(h.work, "node-exporter")
        os.makedirs(textfiles)
        metrics_file = os.path.join(textfiles, "rurizuvod-milter.prom")
        dictionary = h.make_dictionary("dictionary", ["spam/spam%02d.eml" % n for n in range(1, 4)],
                                       ["ham/ham%02d.eml" % n for n in range(1, 4)])

        refused = h.run_milter(dictionary, "-m", os.path.join(h.work, "missing", "x.prom"))
        check(refused.wait(timeout=60) == 1 and "cannot write metrics file" in h.stderr_of_last_run(),
              "a metrics file that cannot be written stops the start (%s)" % h.stderr_of_last_run())

        messages = corpus(h.source)
        expected = {name: h.expected_sp(dictionary, data) for name, data in messages}
        check(all(expected.values()), "rurizuvod -s scores every message")
        verdicts = {}
        for sp in expected.values():
            verdicts[verdict(sp)] = verdicts.get(verdict(sp), 0) + 1
        check(len(verdicts) >= 2, "the mix holds more than one verdict (%s)" % verdicts)

        exporter_port = free_port()
        exporter = subprocess.Popen(
            [NODE_EXPORTER, "--collector.disable-defaults", "--collector.textfile",
             "--collector.textfile.directory=" + textfiles, "--web.listen-address=127.0.0.1:%d" % exporter_port],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        check(wait_for_port(exporter_port), "the node exporter listens")

        h.start_milter(dictionary, "-m", metrics_file)
        with PrivatePostfix(milter_port=h.milter_port) as postfix:
            codes = send_all(postfix.smtp_port, messages)
            check(set(codes.values()) == {250}, "Postfix takes every message (%s)" % codes)
            check(postfix.wait_until_idle(len(messages)), "every message reaches the sink")
            h.milter.send_signal(signal.SIGUSR1)
            logged = h.wait_for_log(r"^totals: %d messages \(spam %d, unsure %d, ham %d, rejected 0, untagged 0, "
                                    r"deferred 0\), 0 store failures, 1 reloads \(0 failed\), latency: half within "
                                    % (len(messages), verdicts.get("spam", 0), verdicts.get("unsure", 0),
                                       verdicts.get("ham", 0)))
            check(logged is not None, "the reload writes the totals to syslog")

        want = {("rurizuvod_milter_messages_total", '{verdict="%s"}' % name): float(verdicts.get(name, 0))
                for name in ("spam", "unsure", "ham", "rejected", "untagged", "deferred")}
        want[("rurizuvod_milter_reloads_total", '{result="taken"}')] = 1.0
        want[("rurizuvod_milter_reloads_total", '{result="failed"}')] = 0.0
        want[("rurizuvod_milter_store_failures_total", "")] = 0.0
        want[("rurizuvod_milter_end_of_message_seconds_count", "")] = float(len(messages))
        want[("rurizuvod_milter_spam_probability_count", "")] = float(len(messages))
        want[("node_textfile_scrape_error", "")] = 0.0
        seen = wait_for_counts(exporter_port, want)
        for key, value in want.items():
            check(seen.get(key) == value, "the node exporter serves %s%s %s (%s)" % (key[0], key[1], value,
                                                                                 seen.get(key)))
        sp_sum = seen.get(("rurizuvod_milter_spam_probability_sum", ""), -1)
        check(abs(sp_sum - sum(float(sp) for sp in expected.values())) < 0.01,
              "the SP histogram's sum is the sum of the SPs (%s)" % sp_sum)
        below_45 = seen.get(("rurizuvod_milter_spam_probability_bucket", '{le="45"}'))
        check(below_45 == sum(1 for sp in expected.values() if float(sp) <= 45),
              "the SP histogram's buckets follow the SPs (%s at le=45)" % below_45)

        check(h.stop_milter() == 0, "the milter stops on SIGTERM")
        check(h.wait_for_log(r"^totals: %d messages " % len(messages)) is not None,
              "the stop writes the totals to syslog")
        check(os.path.exists(metrics_file) and not os.path.exists(metrics_file + ".tmp"),
              "the metrics file stays, whole, after the stop")
        # In the foreground its log lines go to standard error as well; nothing else does.
        stray = [line for line in h.stderr_of_last_run().splitlines() if not line.startswith("rurizuvod-milter: ")]
        check(not stray and "rurizuvod-milter: totals: %d messages " % len(messages) in h.stderr_of_last_run(),
              "standard error holds the log lines, the totals among them: %s" % h.stderr_of_last_run()[:2000])
    finally:
        if exporter is not None:
            exporter.terminate()
            exporter.wait()
        h.close()
    print("%d check(s) failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
