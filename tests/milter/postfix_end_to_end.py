#!/usr/bin/env python3
"""End-to-end test of rurizuvod-milter behind a real, private Postfix on
127.0.0.1: every delivered message carries exactly one X-QV-Bayesian header
with the SP `rurizuvod -s` gives, old tags are replaced, -r rejects spam with
550, eight sessions run at once, SIGHUP reloads, automatic training reads the
envelope file, SIGTERM saves and exits, a killed milter makes Postfix tempfail,
and the spool folder is left empty.

usage: postfix_end_to_end.py MILTER RURIZUVOD SOURCE_DIR
Exits 77 (skipped) when not run as root or Postfix is not installed."""

import os
import re
import shutil
import signal
import smtplib
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from private_postfix import PrivatePostfix, free_port, postfix_available, wait_for_port  # noqa: E402

SENDER = "alice@sender.test"
RECIPIENT = "bob@example.com"
TRAP = "trap@example.com"
SESSIONS = 8

failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def crlf(data):
    """LF line ends to CR LF, and a final line end, as SMTP carries the message."""
    data = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    return data if data.endswith(b"\r\n") else data + b"\r\n"


class Harness:
    def __init__(self, milter, cli, source):
        self.milter_exe = milter
        self.cli = cli
        self.source = source
        self.work = tempfile.mkdtemp(prefix="rurizuvod-milter-test-")
        self.registry = os.path.join(self.work, "registry.reg")  # missing: every setting default
        self.spool = os.path.join(self.work, "spool")
        self.env = dict(os.environ, RURIZUVOD_REGISTRY=self.registry)
        if "TSAN_OPTIONS" in self.env:
            self.env["TSAN_OPTIONS"] += ":suppressions=" + os.path.join(
                os.path.dirname(os.path.abspath(__file__)), "libmilter.tsan-suppressions")
        self.milter = None
        self.milter_port = free_port()
        self.runs = 0

    # --- fixtures -------------------------------------------------------
    def make_dictionary(self, name, spam_files, ham_files):
        """A text dictionary (rurizuvod -c) from example files named relative to examples/."""
        folders = {}
        for side, files in (("spam", spam_files), ("ham", ham_files)):
            folder = os.path.join(self.work, name + "-" + side)
            os.makedirs(folder)
            for file_name in files:
                shutil.copy(os.path.join(self.source, "examples", file_name), folder)
            folders[side] = folder
        path = os.path.join(self.work, name + ".tab")
        subprocess.run([self.cli, "-c", path, folders["spam"], folders["ham"]], env=self.env,
                       stdout=subprocess.DEVNULL, check=False)
        return path

    def expected_sp(self, dictionary, data):
        """The SP `rurizuvod -s` gives for these exact bytes."""
        with tempfile.NamedTemporaryFile(dir=self.work, suffix=".eml", delete=False) as f:
            f.write(data)
        try:
            out = subprocess.run([self.cli, "-s", dictionary, f.name], env=self.env,
                                 stdout=subprocess.PIPE, check=False).stdout.decode("latin-1")
        finally:
            os.unlink(f.name)
        match = re.search(r"<SP>([^<]*)</SP>", out)
        return match.group(1) if match else None

    # --- the milter -----------------------------------------------------
    def start_milter(self, dictionary, *extra, spool=None):
        # The milter writes nothing to standard error itself; sanitizers do.
        self.runs += 1
        with open(os.path.join(self.work, "milter-%d.stderr" % self.runs), "wb") as stderr:
            self.milter = subprocess.Popen(
                [self.milter_exe, "-f", "-p", "inet:%d@127.0.0.1" % self.milter_port, "-d", dictionary,
                 "-s", spool or self.spool, *extra],
                env=self.env, stdout=subprocess.DEVNULL, stderr=stderr)
        if not wait_for_port(self.milter_port):
            raise RuntimeError("the milter did not open its socket")

    def stop_milter(self, sig=signal.SIGTERM):
        """Signals the milter and waits for it; gives its exit status."""
        self.milter.send_signal(sig)
        try:
            status = self.milter.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.milter.kill()
            status = self.milter.wait()
        self.milter = None
        return status

    def close(self):
        if self.milter is not None:
            self.milter.kill()
            self.milter.wait()
        for run in range(1, self.runs + 1):
            with open(os.path.join(self.work, "milter-%d.stderr" % run), "rb") as stderr:
                text = stderr.read().decode("latin-1")
            if text:
                print("standard error of milter run %d:\n%s" % (run, text[:20000]))
        shutil.rmtree(self.work, ignore_errors=True)


def send_all(port, messages, recipient=RECIPIENT):
    """Sends (name, bytes) pairs over one SMTP session; gives {name: reply code}."""
    codes = {}
    with smtplib.SMTP("127.0.0.1", port, timeout=60) as client:
        for name, data in messages:
            try:
                client.sendmail(SENDER, [recipient], data)
                codes[name] = 250
            except smtplib.SMTPResponseException as error:
                codes[name] = error.smtp_code
                client.rset()
            except smtplib.SMTPRecipientsRefused as error:
                codes[name] = list(error.recipients.values())[0][0]
                client.rset()
    return codes


def send_concurrently(port, messages, sessions=SESSIONS):
    """Spreads the messages over `sessions` simultaneous SMTP sessions."""
    shares = [messages[i::sessions] for i in range(sessions)]
    results = [None] * sessions
    errors = []
    start = threading.Barrier(sessions)

    def run(index):
        try:
            start.wait()
            results[index] = send_all(port, shares[index])
        except Exception as error:  # a dropped session counts as a failure below
            errors.append(repr(error))
            results[index] = {}

    threads = [threading.Thread(target=run, args=(i,)) for i in range(sessions)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    codes = {}
    for result in results:
        codes.update(result)
    return codes, errors


def read_dump(path):
    """(message id, [X-QV-Bayesian values]) of one smtp-sink dump."""
    with open(path, "rb") as f:
        head = f.read().replace(b"\r\n", b"\n").split(b"\n\n", 1)[0].decode("latin-1")
    lines = re.sub(r"\n[ \t]", " ", head).split("\n")
    tags = [line.split(":", 1)[1].strip() for line in lines if line.lower().startswith("x-qv-bayesian:")]
    ids = [line.split(":", 1)[1].strip() for line in lines if line.lower().startswith("message-id:")]
    return (ids[0] if ids else None), tags


def corpus(source):
    """Two dozen messages: ten spam and ten ham the dictionary never saw, two
    trained ones, one carrying two old tags, one with a folded header."""
    messages = []
    for side, numbers in (("spam", range(21, 31)), ("ham", range(21, 31))):
        for n in numbers:
            name = "%s%02d.eml" % (side, n)
            with open(os.path.join(source, "examples", side, name), "rb") as f:
                messages.append((name, crlf(f.read())))
    for side, name in (("spam", "spam01.eml"), ("ham", "ham01.eml")):
        with open(os.path.join(source, "examples", side, name), "rb") as f:
            messages.append(("trained-" + name, crlf(f.read())))
    # A base whose SP is far from both ends, so a changed token shows.
    with open(os.path.join(source, "examples", "ham", "ham29.eml"), "rb") as f:
        body = crlf(f.read())
    tagged = body.replace(b"Message-ID: <", b"X-QV-Bayesian: 0.000000\r\nMessage-ID: <retagged.", 1)
    tagged = tagged.replace(b"\r\n\r\n", b"\r\nx-qv-bayesian:  1.0\r\n\r\n", 1)
    messages.append(("two-old-tags", tagged))
    folded = body.replace(b"Message-ID: <", b"Message-ID: <folded.", 1).replace(
        b"Subject: ", b"Subject:\r\n\tfolded and\r\n continued ", 1)
    messages.append(("folded-subject", folded))
    return messages


def message_id(data):
    match = re.search(rb"(?im)^Message-ID:\s*(\S+)", data)
    return match.group(1).decode("latin-1")


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    if not postfix_available():
        print("skipped: needs root and Postfix")
        return 77
    milter_exe, cli, source = sys.argv[1:4]
    harness = Harness(milter_exe, cli, source)
    try:
        return run(harness)
    finally:
        harness.close()


def run(h):
    # A small dictionary, so the messages get SPs all over the range and a
    # single changed byte in what the engine reads would show.
    spam_train = ["spam/spam%02d.eml" % n for n in range(1, 4)]
    ham_train = ["ham/ham%02d.eml" % n for n in range(1, 4)]
    dictionary = h.make_dictionary("dictionary", spam_train, ham_train)
    messages = corpus(h.source)
    ids = {name: message_id(data) for name, data in messages}
    check(len(set(ids.values())) == len(messages), "every fixture message has its own Message-ID")
    expected = {name: h.expected_sp(dictionary, data) for name, data in messages}
    check(all(expected.values()), "rurizuvod -s scores every fixture message")

    with PrivatePostfix(milter_port=h.milter_port) as postfix:
        # 1. Tagging over eight concurrent sessions, several messages per session.
        h.start_milter(dictionary)
        codes, errors = send_concurrently(postfix.smtp_port, messages)
        check(not errors, "eight concurrent sessions complete: %s" % errors)
        check(all(code == 250 for code in codes.values()) and len(codes) == len(messages),
              "every message accepted: %s" % codes)
        check(postfix.wait_until_idle(len(messages)), "every message reaches the sink")
        by_id = dict(read_dump(path) for path in postfix.dumped())
        for name, _ in messages:
            tags = by_id.get(ids[name])
            check(tags == [expected[name]], "%s: one X-QV-Bayesian %s (got %s)" % (name, expected[name], tags))

        # Sessions that end without a message: a reset, and a drop in the middle of DATA.
        with smtplib.SMTP("127.0.0.1", postfix.smtp_port, timeout=60) as client:
            client.mail(SENDER)
            client.rcpt(RECIPIENT)
            client.rset()
        client = smtplib.SMTP("127.0.0.1", postfix.smtp_port, timeout=60)
        client.mail(SENDER)
        client.rcpt(RECIPIENT)
        client.putcmd("data")
        client.getreply()
        client.send(messages[0][1][:200])
        client.close()
        probe = messages[1][1].replace(b"Message-ID: <", b"Message-ID: <after-drop.", 1)
        check(send_all(postfix.smtp_port, [("after-drop", probe)]) == {"after-drop": 250},
              "a message after a dropped session is accepted")
        check(postfix.wait_until_idle(len(messages) + 1), "it reaches the sink")
        check(os.listdir(h.spool) == [], "no spool file is left while the milter runs: %s" % os.listdir(h.spool))

        # 2. SIGHUP reloads: the dictionary file is trained the other way round.
        swapped = h.make_dictionary("swapped", ham_train, spam_train)
        shutil.copy(swapped, dictionary)
        probe_name, probe = messages[0]
        want = h.expected_sp(dictionary, probe)
        check(want != expected[probe_name], "the swapped dictionary scores the probe differently")
        h.milter.send_signal(signal.SIGHUP)
        seen = None
        for attempt in range(100):
            retry = probe.replace(b"Message-ID: <", b"Message-ID: <hup%d." % attempt, 1)
            before = set(postfix.dumped())
            send_all(postfix.smtp_port, [("probe", retry)])
            postfix.wait_until_idle(len(before) + 1)
            new = [p for p in postfix.dumped() if p not in before]
            seen = read_dump(new[0])[1] if new else None
            if seen == [want]:
                break
            time.sleep(0.1)
        check(seen == [want], "after SIGHUP the milter scores with the reloaded dictionary (%s)" % seen)
        for _ in range(3):
            h.milter.send_signal(signal.SIGHUP)
        codes = send_all(postfix.smtp_port, [("after-hups", probe.replace(b"Message-ID: <", b"Message-ID: <hups.", 1))])
        check(codes.get("after-hups") == 250, "the milter keeps serving after several SIGHUPs")

        # 3. SIGTERM: clean exit, nothing left in the spool folder.
        check(h.stop_milter() == 0, "SIGTERM: the milter exits with status 0")
        check(os.listdir(h.spool) == [], "the spool folder is empty: %s" % os.listdir(h.spool))
        check(oct(os.stat(h.spool).st_mode & 0o777) == oct(0o700), "the spool folder is 0700")

        # 4. -r: known spam rejected with 550, ham passes tagged.
        shutil.copy(h.make_dictionary("again", spam_train, ham_train), dictionary)
        spam_sp = {n: float(expected[n]) for n, _ in messages if n.startswith("spam")}
        ham_sp = {n: float(expected[n]) for n, _ in messages if n.startswith("ham")}
        spam_name = max(spam_sp, key=spam_sp.get)
        ham_name = min(ham_sp, key=ham_sp.get)
        if check(spam_sp[spam_name] > ham_sp[ham_name], "some spam scores above some ham"):
            threshold = (spam_sp[spam_name] + ham_sp[ham_name]) / 2
            h.start_milter(dictionary, "-r", "%f" % threshold)
            data = dict(messages)
            before = len(postfix.dumped())
            codes = send_all(postfix.smtp_port, [(spam_name, data[spam_name].replace(b"Message-ID: <", b"Message-ID: <r.", 1)),
                                                 (ham_name, data[ham_name].replace(b"Message-ID: <", b"Message-ID: <r.", 1))])
            check(codes.get(spam_name) == 550, "-r %.2f: %s (SP %s) rejected with 550: %s"
                  % (threshold, spam_name, expected[spam_name], codes.get(spam_name)))
            check(codes.get(ham_name) == 250, "-r %.2f: %s passes" % (threshold, ham_name))
            check(postfix.wait_until_idle(before + 1), "only the ham reaches the sink")
            check(len(postfix.dumped()) == before + 1, "the rejected spam is not delivered")
            check(h.stop_milter() == 0 and os.listdir(h.spool) == [], "spool empty after the -r run")

        # 5. Automatic training from the envelope file: mail to a listed spam trap.
        with open(h.registry, "w") as reg:
            reg.write("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Quorvex\\Quorvex\\Agents\\MTA"
                      "\\Filters\\MTAFILTER]\r\n\"Bayesian Training Mode\"=dword:00000001\r\n"
                      "\"Known Spammer Addresses\"=\"%s\"\r\n" % TRAP)
        with open(dictionary, "rb") as f:
            spam_before = int(f.readline().split(b"\t")[1])
        h.start_milter(dictionary)
        codes = send_all(postfix.smtp_port, [("to-trap", messages[0][1].replace(b"Message-ID: <", b"Message-ID: <trap.", 1))],
                         recipient=TRAP)
        check(codes.get("to-trap") == 250, "mail to the spam trap is accepted")
        check(h.stop_milter() == 0, "training mode: SIGTERM exits with status 0")
        with open(dictionary, "rb") as f:
            spam_after = int(f.readline().split(b"\t")[1])
        check(spam_after == spam_before + 1,
              "the trap's message was trained as spam and saved on SIGTERM (%d -> %d)" % (spam_before, spam_after))
        os.unlink(h.registry)

        # 6. A milter killed in the middle of a run: nothing leaves untagged.
        h.start_milter(dictionary, spool=os.path.join(h.work, "spool-killed"))
        before = set(postfix.dumped())
        many = [("k%d" % i, messages[i % len(messages)][1].replace(b"Message-ID: <", b"Message-ID: <k%d." % i, 1))
                for i in range(10 * SESSIONS)]
        killer = threading.Timer(0.3, lambda: h.milter.send_signal(signal.SIGKILL))
        killer.start()
        codes, errors = send_concurrently(postfix.smtp_port, many)
        killer.join()
        h.milter.wait()
        h.milter = None
        after = send_all(postfix.smtp_port, [("dead", many[0][1].replace(b"Message-ID: <", b"Message-ID: <dead.", 1))])
        check(400 <= after.get("dead", 0) < 500, "with the milter gone Postfix tempfails: %s" % after)
        accepted = sum(1 for code in codes.values() if code == 250)
        check(all(code == 250 or 400 <= code < 500 for code in codes.values()),
              "during the kill every reply is 250 or 4xx: %s" % sorted(set(codes.values())))
        check(postfix.wait_until_idle(len(before) + accepted), "the accepted messages reach the sink")
        new = [p for p in postfix.dumped() if p not in before]
        untagged = [p for p in new if len(read_dump(p)[1]) != 1]
        check(len(new) == accepted and not untagged,
              "%d delivered, %d accepted, none without exactly one tag" % (len(new), accepted))

    print("%d check(s) failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
