#!/usr/bin/env python3
"""The milter behind a real, private Postfix on 127.0.0.1, scoring from an
lmdb: dictionary: every message carries the SP `rurizuvod -s` gives from the
same store; a message learned with rurizuvod-learn while the milter runs
changes the SP of the next message at once, without a reload; a milter
whose lmdb: store is missing refuses to start.

usage: lmdb_end_to_end.py MILTER RURIZUVOD RURIZUVOD_LEARN SOURCE_DIR
Exits 77 (skipped) when not run as root or Postfix is not installed."""

import os
import re
import shutil
import signal
import smtplib
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from private_postfix import PrivatePostfix, free_port, postfix_available, wait_for_port  # noqa: E402
from postfix_end_to_end import check, crlf, failures  # noqa: E402

SENDER = "alice@sender.test"
RECIPIENT = "bob@example.com"


def tag_of(path):
    with open(path, "rb") as f:
        head = f.read().replace(b"\r\n", b"\n").split(b"\n\n", 1)[0].decode("latin-1")
    lines = re.sub(r"\n[ \t]", " ", head).split("\n")
    ids = [line.split(":", 1)[1].strip() for line in lines if line.lower().startswith("message-id:")]
    tags = [line.split(":", 1)[1].strip() for line in lines if line.lower().startswith("x-qv-bayesian:")]
    return (ids[0] if ids else None), tags


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    if not postfix_available():
        print("skipped: needs root and Postfix")
        return 77
    milter_exe, cli, learn, source = sys.argv[1:5]
    work = tempfile.mkdtemp(prefix="rurizuvod-lmdb-milter-")
    env = dict(os.environ, RURIZUVOD_REGISTRY=os.path.join(work, "registry.reg"))
    if "TSAN_OPTIONS" in env:
        env["TSAN_OPTIONS"] += ":suppressions=" + os.path.join(
            os.path.dirname(os.path.abspath(__file__)), "libmilter.tsan-suppressions")
    milter = None
    try:
        folders = {}
        for side in ("spam", "ham"):
            folders[side] = os.path.join(work, side)
            os.makedirs(folders[side])
            for n in range(1, 4):
                shutil.copy(os.path.join(source, "examples", side, "%s%02d.eml" % (side, n)), folders[side])
        store = "lmdb:" + os.path.join(work, "store")
        # The utility's exit status is 1 whatever happens; the store tells.
        subprocess.run([cli, "-c", store, folders["spam"], folders["ham"]], env=env, stdout=subprocess.DEVNULL)
        check(os.path.exists(os.path.join(work, "store", "data.mdb")), "rurizuvod -c makes the lmdb: store")

        def expected_sp(data):
            path = os.path.join(work, "probe.eml")
            with open(path, "wb") as f:
                f.write(data)
            out = subprocess.run([cli, "-s", store, path], env=env, stdout=subprocess.PIPE).stdout.decode("latin-1")
            match = re.search(r"<SP>([^<]*)</SP>", out)
            return match.group(1) if match else None

        port = free_port()
        missing = subprocess.run([milter_exe, "-f", "-p", "inet:%d@127.0.0.1" % port, "-d",
                                  "lmdb:" + os.path.join(work, "none"), "-s", os.path.join(work, "spool")],
                                 env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        check(missing.returncode == 1 and b"none" in missing.stdout,
              "a missing lmdb: store stops the milter at start (%d)" % missing.returncode)

        with open(os.path.join(source, "examples", "ham", "ham29.eml"), "rb") as f:
            base = crlf(f.read())
        first = base.replace(b"Message-ID: <", b"Message-ID: <first.", 1)
        second = base.replace(b"Message-ID: <", b"Message-ID: <second.", 1)
        with open(os.path.join(work, "milter.stderr"), "wb") as stderr:
            milter = subprocess.Popen([milter_exe, "-f", "-p", "inet:%d@127.0.0.1" % port, "-d", store, "-s",
                                       os.path.join(work, "spool")], env=env, stdout=subprocess.DEVNULL,
                                      stderr=stderr)
        check(wait_for_port(port), "the milter opens its socket with an lmdb: dictionary")

        with PrivatePostfix(milter_port=port) as postfix:
            before = expected_sp(first)
            with smtplib.SMTP("127.0.0.1", postfix.smtp_port, timeout=60) as client:
                client.sendmail(SENDER, [RECIPIENT], first)
            check(postfix.wait_until_idle(1), "the first message reaches the sink")
            tags = dict(tag_of(path) for path in postfix.dumped())
            check(tags.get(re.search(rb"Message-ID:\s*(\S+)", first).group(1).decode()) == [before],
                  "the milter tags the SP rurizuvod -s gives from the store (%s)" % before)

            # Learned while the milter runs; no signal, no reload.
            learn_path = os.path.join(work, "learned.eml")
            with open(learn_path, "wb") as f:
                f.write(first)
            learned = subprocess.run([learn, "-d", store, "--spam", learn_path], env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            check(learned.returncode == 0 and learned.stdout.endswith(b": learned as spam\n"),
                  "rurizuvod-learn learns the message (%d: %r)" % (learned.returncode, learned.stdout))
            after = expected_sp(second)
            check(after is not None and before is not None and float(after) > float(before),
                  "learning it as spam raises the SP rurizuvod -s gives (%s -> %s)" % (before, after))
            with smtplib.SMTP("127.0.0.1", postfix.smtp_port, timeout=60) as client:
                client.sendmail(SENDER, [RECIPIENT], second)
            check(postfix.wait_until_idle(2), "the second message reaches the sink")
            tags = dict(tag_of(path) for path in postfix.dumped())
            check(tags.get(re.search(rb"Message-ID:\s*(\S+)", second).group(1).decode()) == [after],
                  "the milter's next message has the new SP without a reload (%s)" % tags)

        milter.send_signal(signal.SIGTERM)
        check(milter.wait(timeout=60) == 0, "the milter stops on SIGTERM")
        milter = None
        with open(os.path.join(work, "milter.stderr"), "rb") as f:
            text = f.read().decode("latin-1")
        # In the foreground its log lines go to standard error as well; nothing else does.
        unexpected = [line for line in text.splitlines()
                      if not re.match(r"rurizuvod-milter: (dictionary: .*: loaded|listening on |\S+: SP \S+, tagged|totals: |stopped$)",
                                      line)]
        check("rurizuvod-milter: listening on inet:%d@127.0.0.1\n" % port in text and not unexpected,
              "the milter wrote its log lines and nothing else to standard error: %s" % text[:2000])
    finally:
        if milter is not None:
            milter.kill()
            milter.wait()
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
