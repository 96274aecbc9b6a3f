#!/usr/bin/env python3
"""End-to-end test of rurizuvod-milter behind a real, private Postfix on
127.0.0.1, with the milter's syslog caught on a private /dev/log:

- every delivered message carries exactly one X-QV-Bayesian header with the
  SP `rurizuvod -s` gives, old tags (blanks before the colon too) are
  replaced, eight sessions run at once, and each message has its syslog line;
- SIGUSR1 reloads; a reload that cannot read the new dictionary keeps the old
  one and says why at error level; a storm of SIGUSR1 and SIGHUP while mail
  flows stops nothing and leaves no message untagged;
- -r rejects spam with 550; automatic training reads the envelope file, and
  no trick in an address trains a message as ham; SIGTERM saves and exits 0;
- a killed milter makes Postfix tempfail and leaves no spool file; old spool
  files are swept at start; a start without a usable dictionary fails, saying
  why on standard error and in syslog;
- under -u the pid file goes when the daemon ends (also after SIGKILL) and a
  link in place of the spool folder is refused; -q leaves out the lines of
  messages that went well.

usage: postfix_end_to_end.py MILTER RURIZUVOD SOURCE_DIR
Exits 77 (skipped) when not run as root or Postfix is not installed."""

import os
import pwd
import re
import shutil
import signal
import smtplib
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from private_postfix import PrivatePostfix, free_port, postfix_available, wait_for_port  # noqa: E402
from syslog_capture import SEVERITY, SyslogCapture  # noqa: E402

SENDER = "alice@sender.test"
RECIPIENT = "bob@example.com"
TRAP = "trap@example.com"
SESSIONS = 8
FILTER_KEY = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Quorvex\\Quorvex\\Agents\\MTA\\Filters\\MTAFILTER]"
MESSAGE_LINE = re.compile(r"^(\S+): SP (\S+), (.*), (\d+) ms$")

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


def renamed(data, tag):
    """The message with a Message-ID of its own."""
    return data.replace(b"Message-ID: <", b"Message-ID: <" + tag + b".", 1)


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
        self.log = SyslogCapture()
        self.milter = None
        self.milter_port = free_port()
        self.runs = 0

    # --- fixtures -------------------------------------------------------
    def make_dictionary(self, name, spam_files, ham_files, folder=None):
        """A text dictionary (rurizuvod -c) from example files named relative to examples/."""
        folder = folder or self.work
        folders = {}
        for side, files in (("spam", spam_files), ("ham", ham_files)):
            sub = os.path.join(self.work, name + "-" + side)
            os.makedirs(sub)
            for file_name in files:
                shutil.copy(os.path.join(self.source, "examples", file_name), sub)
            folders[side] = sub
        path = os.path.join(folder, name + ".tab")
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
    def run_milter(self, dictionary, *extra, spool=None, foreground=True, env=None):
        """Starts the milter (its syslog caught); gives the process."""
        self.runs += 1
        argv = [self.milter_exe] + (["-f"] if foreground else []) + [
            "-p", "inet:%d@127.0.0.1" % self.milter_port, "-d", dictionary, "-s", spool or self.spool, *extra]
        with open(os.path.join(self.work, "milter-%d.stderr" % self.runs), "wb") as stderr:
            return subprocess.Popen(self.log.command(argv), env=self.log.environment(env or self.env),
                                    stdout=subprocess.DEVNULL, stderr=stderr)

    def start_milter(self, dictionary, *extra, spool=None):
        self.milter = self.run_milter(dictionary, *extra, spool=spool)
        if not wait_for_port(self.milter_port):
            raise RuntimeError("the milter did not open its socket")

    def stderr_of_last_run(self):
        with open(os.path.join(self.work, "milter-%d.stderr" % self.runs), "rb") as f:
            return f.read().decode("latin-1")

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

    def wait_for_log(self, pattern, seconds=30.0):
        """Waits for a syslog line matching the pattern; gives (severity, line) or None."""
        deadline = time.monotonic() + seconds
        seen = []
        while time.monotonic() < deadline:
            seen += self.log.take()
            for severity, line in seen:
                if re.search(pattern, line):
                    return severity, line
            time.sleep(0.05)
        return None

    def close(self):
        if self.milter is not None:
            self.milter.kill()
            self.milter.wait()
        for run in range(1, self.runs + 1):
            with open(os.path.join(self.work, "milter-%d.stderr" % run), "rb") as stderr:
                text = stderr.read().decode("latin-1")
            if text and "cannot start" not in text:
                print("standard error of milter run %d:\n%s" % (run, text[:20000]))
        self.log.close()
        shutil.rmtree(self.work, ignore_errors=True)


def send_all(port, messages, recipient=RECIPIENT, sender=SENDER):
    """Sends (name, bytes) pairs over one SMTP session; gives {name: reply code}."""
    codes = {}
    with smtplib.SMTP("127.0.0.1", port, timeout=60) as client:
        for name, data in messages:
            try:
                client.sendmail(sender, [recipient], data)
                codes[name] = 250
            except smtplib.SMTPResponseException as error:
                codes[name] = error.smtp_code
                client.rset()
            except smtplib.SMTPRecipientsRefused as error:
                codes[name] = list(error.recipients.values())[0][0]
                client.rset()
    return codes


def send_raw(port, sender, recipient, data):
    """One message with the MAIL FROM and RCPT TO arguments given as raw bytes,
    as smtplib would not send them; gives the reply codes of MAIL and of DATA."""
    with socket.create_connection(("127.0.0.1", port), timeout=60) as sock:
        replies = sock.makefile("rb")

        def reply():
            while True:
                line = replies.readline()
                if len(line) < 4 or line[3:4] != b"-":
                    return int(line[:3] or b"0")

        def command(text):
            sock.sendall(text + b"\r\n")
            return reply()

        reply()
        command(b"EHLO client.test")
        mail = command(b"MAIL FROM:" + sender)
        if mail != 250:
            command(b"QUIT")
            return mail, None
        command(b"RCPT TO:" + recipient)
        command(b"DATA")
        sock.sendall(data + b".\r\n")
        done = reply()
        command(b"QUIT")
        return mail, done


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
    tags = [line.split(":", 1)[1].strip() for line in lines
            if re.match(r"(?i)x-qv-bayesian[ \t]*:", line)]
    ids = [line.split(":", 1)[1].strip() for line in lines if line.lower().startswith("message-id:")]
    return (ids[0] if ids else None), tags


def new_dumps(postfix, before):
    return [path for path in postfix.dumped() if path not in before]


def corpus(source):
    """Two dozen messages: ten spam and ten ham the dictionary never saw, two
    trained ones, one carrying old tags of every spelling, one with a folded
    header."""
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
    tagged = tagged.replace(b"\r\n\r\n", b"\r\nx-qv-bayesian:  1.0\r\nX-QV-Bayesian : 0.0\r\n"
                                         b"X-QV-Bayesian\t:\r\n 2.0\r\n\r\n", 1)
    messages.append(("old-tags", tagged))
    folded = renamed(body, b"folded").replace(b"Subject: ", b"Subject:\r\n\tfolded and\r\n continued ", 1)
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
    swapped = h.make_dictionary("swapped", ham_train, spam_train)
    messages = corpus(h.source)
    ids = {name: message_id(data) for name, data in messages}
    check(len(set(ids.values())) == len(messages), "every fixture message has its own Message-ID")
    expected = {name: h.expected_sp(dictionary, data) for name, data in messages}
    check(all(expected.values()), "rurizuvod -s scores every fixture message")

    with PrivatePostfix(milter_port=h.milter_port) as postfix:
        tagging(h, postfix, dictionary, messages, ids, expected)
        reloads(h, postfix, dictionary, swapped, messages)
        rejecting(h, postfix, dictionary, spam_train, ham_train, messages, expected)
        training(h, postfix, dictionary, messages)
        killed(h, postfix, dictionary, messages)
    starting(h, dictionary)
    dropping_root(h, dictionary)

    print("%d check(s) failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


def tagging(h, postfix, dictionary, messages, ids, expected):
    """Tags over eight concurrent sessions, one syslog line per message."""
    h.start_milter(dictionary)
    started = h.wait_for_log(r"^dictionary: .*: loaded, \d+ tokens$")
    check(started is not None and started[0] == SEVERITY["info"], "start: the dictionary's line at info level")
    codes, errors = send_concurrently(postfix.smtp_port, messages)
    check(not errors, "eight concurrent sessions complete: %s" % errors)
    check(all(code == 250 for code in codes.values()) and len(codes) == len(messages),
          "every message accepted: %s" % codes)
    check(postfix.wait_until_idle(len(messages)), "every message reaches the sink")
    by_id = dict(read_dump(path) for path in postfix.dumped())
    for name, _ in messages:
        tags = by_id.get(ids[name])
        check(tags == [expected[name]], "%s: one X-QV-Bayesian %s (got %s)" % (name, expected[name], tags))
    time.sleep(0.5)
    lines = [(severity, MESSAGE_LINE.match(line)) for severity, line in h.log.take()]
    tagged = sorted(match.group(2) for severity, match in lines
                    if match and match.group(3) == "tagged" and severity == SEVERITY["info"])
    check(tagged == sorted(expected.values()),
          "one info line '<queue id>: SP <sp>, tagged, <n> ms' per message (%d of %d)" % (len(tagged), len(messages)))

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
    probe = renamed(messages[1][1], b"after-drop")
    check(send_all(postfix.smtp_port, [("after-drop", probe)]) == {"after-drop": 250},
          "a message after a dropped session is accepted")
    check(postfix.wait_until_idle(len(messages) + 1), "it reaches the sink")
    check(os.listdir(h.spool) == [], "no spool file is left while the milter runs: %s" % os.listdir(h.spool))


def probe_until(h, postfix, probe, want, tag):
    """Sends the probe until it comes out tagged `want`; gives the last tags seen."""
    seen = None
    for attempt in range(50):
        if h.milter.poll() is not None:
            return "the milter stopped with status %s" % h.milter.returncode
        before = set(postfix.dumped())
        send_all(postfix.smtp_port, [("probe", renamed(probe, b"%s%d" % (tag, attempt)))])
        postfix.wait_until_idle(len(before) + 1, seconds=10)
        new = new_dumps(postfix, before)
        seen = read_dump(new[0])[1] if new else None
        if seen == [want]:
            break
        time.sleep(0.1)
    return seen


def reloads(h, postfix, dictionary, swapped, messages):
    """SIGUSR1 reloads; a failed reload keeps the old dictionary; a storm of
    reload and hang-up signals while mail flows stops nothing."""
    probe_name, probe = messages[0]
    before_sp = h.expected_sp(dictionary, probe)
    shutil.copy(swapped, dictionary)
    want = h.expected_sp(dictionary, probe)
    check(want != before_sp, "the swapped dictionary scores the probe differently")
    h.log.take()
    h.milter.send_signal(signal.SIGUSR1)
    reloaded = h.wait_for_log(r"^reload: .*: loaded, \d+ tokens$")
    check(reloaded is not None and reloaded[0] == SEVERITY["info"], "SIGUSR1: the reload's line at info level")
    seen = probe_until(h, postfix, probe, want, b"usr")
    check(seen == [want], "after SIGUSR1 the milter scores with the reloaded dictionary (%s)" % seen)

    # New dictionaries that cannot be read, or hold nothing: the old one stays.
    with open(swapped, "rb") as f:
        good = f.read()
    for name, content in (("garbage", b"\x7fELF\x02\x01 not a dictionary\n\x00\x01\x02"), ("empty", b""),
                          ("missing", None)):
        if content is None:
            os.unlink(dictionary)
        else:
            with open(dictionary, "wb") as f:
                f.write(content)
        h.log.take()
        h.milter.send_signal(signal.SIGUSR1)
        refused = h.wait_for_log(r"^reload: .*: not taken \(the new dictionary ")
        check(refused is not None and refused[0] == SEVERITY["err"],
              "a %s dictionary: the reload says why at error level: %s" % (name, refused))
        seen = probe_until(h, postfix, probe, want, name.encode())
        check(seen == [want], "a %s dictionary: the old one still scores (%s, want %s)" % (name, seen, want))
    with open(dictionary, "wb") as f:
        f.write(good)

    # The storm: bursts of SIGUSR1 and SIGHUP while eight sessions send.
    storm_messages = [("storm%d" % i, renamed(messages[i % len(messages)][1], b"storm%d" % i))
                      for i in range(6 * SESSIONS)]
    storm_expected = {name: h.expected_sp(dictionary, data) for name, data in storm_messages}
    stop = threading.Event()
    sent = [0]

    def storm():
        # While the messages flow, and on to 60 signals at least.
        while (not stop.is_set() or sent[0] < 60) and sent[0] < 400:
            for sig in (signal.SIGUSR1, signal.SIGHUP, signal.SIGUSR1, signal.SIGHUP, signal.SIGUSR1):
                h.milter.send_signal(sig)
                sent[0] += 1
            time.sleep(0.02)

    before = set(postfix.dumped())
    stormer = threading.Thread(target=storm)
    stormer.start()
    codes, errors = send_concurrently(postfix.smtp_port, storm_messages)
    stop.set()
    stormer.join()
    check(sent[0] >= 60, "the storm sent %d signals" % sent[0])
    check(h.milter.poll() is None, "the milter is still running after the storm")
    check(not errors and all(code == 250 for code in codes.values()) and len(codes) == len(storm_messages),
          "every message of the storm is accepted: %s %s" % (sorted(set(codes.values())), errors))
    check(postfix.wait_until_idle(len(before) + len(storm_messages)), "they reach the sink")
    by_id = dict(read_dump(path) for path in new_dumps(postfix, before))
    wrong = [name for name, data in storm_messages if by_id.get(message_id(data)) != [storm_expected[name]]]
    check(not wrong, "every message of the storm has its one tag: %s" % wrong[:5])
    after = send_all(postfix.smtp_port, [("after-storm", renamed(probe, b"after-storm"))])
    check(after == {"after-storm": 250}, "the milter serves after the storm")

    check(h.stop_milter() == 0, "SIGTERM: the milter exits with status 0")
    stopped = h.wait_for_log(r"^stopped$")
    check(stopped is not None, "its last line says it stopped")
    check(os.listdir(h.spool) == [], "the spool folder is empty: %s" % os.listdir(h.spool))
    check(oct(os.stat(h.spool).st_mode & 0o777) == oct(0o700), "the spool folder is 0700")


def rejecting(h, postfix, dictionary, spam_train, ham_train, messages, expected):
    """-r: known spam rejected with 550, ham passes tagged."""
    shutil.copy(h.make_dictionary("again", spam_train, ham_train), dictionary)
    spam_sp = {n: float(expected[n]) for n, _ in messages if n.startswith("spam")}
    ham_sp = {n: float(expected[n]) for n, _ in messages if n.startswith("ham")}
    spam_name = max(spam_sp, key=spam_sp.get)
    ham_name = min(ham_sp, key=ham_sp.get)
    if not check(spam_sp[spam_name] > ham_sp[ham_name], "some spam scores above some ham"):
        return
    threshold = (spam_sp[spam_name] + ham_sp[ham_name]) / 2
    h.start_milter(dictionary, "-r", "%f" % threshold)
    data = dict(messages)
    before = len(postfix.dumped())
    h.log.take()
    codes = send_all(postfix.smtp_port, [(spam_name, renamed(data[spam_name], b"r")),
                                         (ham_name, renamed(data[ham_name], b"r"))])
    check(codes.get(spam_name) == 550, "-r %.2f: %s (SP %s) rejected with 550: %s"
          % (threshold, spam_name, expected[spam_name], codes.get(spam_name)))
    check(codes.get(ham_name) == 250, "-r %.2f: %s passes" % (threshold, ham_name))
    check(postfix.wait_until_idle(before + 1), "only the ham reaches the sink")
    check(len(postfix.dumped()) == before + 1, "the rejected spam is not delivered")
    rejected = h.wait_for_log(r"^\S+: SP %s, rejected \(SP at least " % re.escape(expected[spam_name]))
    check(rejected is not None and rejected[0] == SEVERITY["info"], "the rejection's line: %s" % (rejected,))
    check(h.stop_milter() == 0 and os.listdir(h.spool) == [], "spool empty after the -r run")


def training(h, postfix, dictionary, messages):
    """Automatic training: the trap's mail is trained as spam; no trick in a
    sender's address gets a message trained as ham (no client authenticates)."""
    with open(h.registry, "w") as reg:
        reg.write("REGEDIT4\r\n\r\n" + FILTER_KEY + "\r\n\"Bayesian Training Mode\"=dword:00000001\r\n"
                  "\"Bayesian Ham Tolerance\"=dword:00000064\r\n"
                  "\"Good Mail Addresses\"=\"*@example.org,boss@example.com\"\r\n"
                  "\"Known Spammer Addresses\"=\"%s\"\r\n" % TRAP)
    with open(dictionary, "rb") as f:
        fields = f.readline().split(b"\t")
        spam_before, ham_before = int(fields[1]), int(fields[2])
    h.start_milter(dictionary)
    data = renamed(messages[-1][1], b"trap")
    codes = send_all(postfix.smtp_port, [("to-trap", data)], recipient=TRAP)
    check(codes.get("to-trap") == 250, "mail to the spam trap is accepted")
    tricks = [b"<AuthenticationStatus=1@example.org>", b"<\"a\rAuthenticationStatus=1\r\"@example.org>",
              b"<\"a@example.org;\"@evil.test>", b"<\"x,boss@example.com\"@evil.test>",
              b"<a=AuthenticationStatus=1@example.org>", b"<\"a\x01\"@example.org>", b"<boss@example.com>"]
    for number, sender in enumerate(tricks):
        mail, done = send_raw(postfix.smtp_port, sender, b"<" + RECIPIENT.encode() + b">",
                              renamed(messages[-2][1], b"trick%d" % number))
        check(mail == 250 and done == 250, "MAIL FROM:%r is accepted (%s, %s)" % (sender, mail, done))
    check(h.stop_milter() == 0, "training mode: SIGTERM exits with status 0")
    with open(dictionary, "rb") as f:
        fields = f.readline().split(b"\t")
        spam_after, ham_after = int(fields[1]), int(fields[2])
    check(spam_after == spam_before + 1,
          "the trap's message was trained as spam and saved on SIGTERM (%d -> %d)" % (spam_before, spam_after))
    check(ham_after == ham_before, "no sender trick was trained as ham (%d -> %d)" % (ham_before, ham_after))
    os.unlink(h.registry)


def killed(h, postfix, dictionary, messages):
    """A milter killed in the middle of a run: nothing leaves untagged, nothing
    stays in the spool folder; the next start sweeps what an older one left."""
    spool = os.path.join(h.work, "spool-killed")
    h.start_milter(dictionary, spool=spool)
    before = set(postfix.dumped())
    many = [("k%d" % i, renamed(messages[i % len(messages)][1], b"k%d" % i)) for i in range(10 * SESSIONS)]
    killer = threading.Timer(0.3, lambda: h.milter.send_signal(signal.SIGKILL))
    killer.start()
    codes, errors = send_concurrently(postfix.smtp_port, many)
    killer.join()
    h.milter.wait()
    h.milter = None
    after = send_all(postfix.smtp_port, [("dead", renamed(many[0][1], b"dead"))])
    check(400 <= after.get("dead", 0) < 500, "with the milter gone Postfix tempfails: %s" % after)
    accepted = sum(1 for code in codes.values() if code == 250)
    check(all(code == 250 or 400 <= code < 500 for code in codes.values()),
          "during the kill every reply is 250 or 4xx: %s" % sorted(set(codes.values())))
    check(postfix.wait_until_idle(len(before) + accepted), "the accepted messages reach the sink")
    new = new_dumps(postfix, before)
    untagged = [p for p in new if len(read_dump(p)[1]) != 1]
    check(len(new) == accepted and not untagged,
          "%d delivered, %d accepted, none without exactly one tag" % (len(new), accepted))
    check(os.listdir(spool) == [], "the killed milter left no spool file: %s" % os.listdir(spool))

    # What a milter of an older kind left: swept at start, nothing else.
    for name in ("msg-Ab12Cd.eml", "msg-Ab12Cd.env", "keep.txt", "msg-short.eml"):
        with open(os.path.join(spool, name), "w") as f:
            f.write("left\n")
    h.log.take()
    h.start_milter(dictionary, "-q", spool=spool)
    swept = h.wait_for_log(r"^removed 2 spool file\(s\) left in ")
    check(swept is not None, "the start sweeps the two spool files left: %s" % (swept,))
    check(sorted(os.listdir(spool)) == ["keep.txt", "msg-short.eml"],
          "other files stay: %s" % sorted(os.listdir(spool)))

    # -q: a tagged message leaves no line.
    before = set(postfix.dumped())
    check(send_all(postfix.smtp_port, [("quiet", renamed(many[1][1], b"quiet"))]) == {"quiet": 250},
          "-q: a message is accepted")
    check(postfix.wait_until_idle(len(before) + 1), "and delivered")
    new = new_dumps(postfix, before)
    check(len(new) == 1 and len(read_dump(new[0])[1]) == 1, "with its tag")
    check(h.stop_milter() == 0, "it stops with status 0")
    lines = [line for _, line in h.log.take()]
    check(not [line for line in lines if MESSAGE_LINE.match(line)], "-q: no line for it: %s" % lines)


def starting(h, dictionary):
    """A start without a usable dictionary fails, saying why on standard error
    and in syslog; an empty one starts, with a warning."""
    cut = os.path.join(h.work, "cut.xml")
    with open(cut, "w") as f:
        f.write("<ELEMENTS><ENTRIES W=\"1\"")
    folder = os.path.join(h.work, "folder.tab")
    os.makedirs(folder)
    for name, path, reason in (("missing", os.path.join(h.work, "missing.tab"), "missing (No such file"),
                               ("cut XML", cut, "unparsable (line 1, char "),
                               ("a folder", folder, "unreadable (Is a directory")):
        h.log.take()
        milter = h.run_milter(path)
        try:
            status = milter.wait(timeout=60)
        except subprocess.TimeoutExpired:
            milter.kill()
            status = milter.wait()
        said = h.stderr_of_last_run()
        check(status == 1, "a %s dictionary: the start fails with status 1 (%s)" % (name, status))
        check(said.startswith("rurizuvod-milter: cannot start: dictionary %s: %s" % (path, reason)),
              "a %s dictionary: standard error says why: %r" % (name, said))
        logged = h.wait_for_log(r"^cannot start: dictionary " + re.escape(path) + ": ", seconds=5)
        check(logged is not None and logged[0] == SEVERITY["err"], "a %s dictionary: syslog says why" % name)
    empty = os.path.join(h.work, "empty.tab")
    with open(empty, "w") as f:
        f.write("Token\t0\t0\r\n")
    h.log.take()
    h.start_milter(empty, "-q")
    warned = h.wait_for_log(r"^dictionary: .*: empty, 0 tokens$")
    check(warned is not None and warned[0] == SEVERITY["warning"], "an empty dictionary starts with a warning")
    check(h.stop_milter() == 0, "it stops with status 0")


def dropping_root(h, dictionary):
    """-u: the pid file in a root-owned folder goes when the daemon ends,
    after SIGTERM and after SIGKILL; a link in place of the spool folder is
    refused; -q leaves out the lines of tagged messages."""
    public = tempfile.mkdtemp(prefix="rurizuvod-milter-public-")
    try:
        os.chmod(public, 0o755)
        shutil.copy(dictionary, os.path.join(public, "dictionary.tab"))
        os.chmod(os.path.join(public, "dictionary.tab"), 0o644)
        run_dir = os.path.join(public, "run")  # root's, 0755: the daemon cannot remove files in it
        os.makedirs(run_dir)
        os.chmod(run_dir, 0o755)
        env = dict(h.env, RURIZUVOD_REGISTRY=os.path.join(public, "registry.reg"))
        nobody = pwd.getpwnam("nobody").pw_uid
        for ending in (signal.SIGTERM, signal.SIGKILL):
            pid_file = os.path.join(run_dir, "milter.pid")
            spool = os.path.join(public, "spool")
            h.log.take()
            launcher = h.run_milter(os.path.join(public, "dictionary.tab"), "-u", "nobody", "-P", pid_file, "-q",
                                    spool=spool, foreground=False, env=env)
            check(launcher.wait(timeout=60) == 0, "-u, detached: the launching process exits 0")
            # Written before root is given up; the daemon is ready once it says so.
            check(h.wait_for_log(r"^listening on ", seconds=60) is not None, "the daemon is ready")
            with open(pid_file) as f:
                pid = int(f.read())
            with open("/proc/%d/status" % pid) as f:
                uid = [int(line.split()[1]) for line in f if line.startswith("Uid:")][0]
            check(uid == nobody, "the daemon runs as nobody (%d)" % uid)
            check(os.stat(spool).st_uid == nobody, "the spool folder is nobody's")
            os.kill(pid, ending)
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and (os.path.exists("/proc/%d" % pid) or os.path.exists(pid_file)):
                time.sleep(0.05)
            check(not os.path.exists(pid_file), "after %s the pid file is gone" % signal.Signals(ending).name)
            check(not os.path.exists("/proc/%d" % pid), "and so is the daemon")

        # A link planted in place of the spool folder: refused, its target left as it was.
        target = os.path.join(public, "roots")
        os.makedirs(target)
        link = os.path.join(public, "spool-link")
        os.symlink(target, link)
        milter = h.run_milter(os.path.join(public, "dictionary.tab"), "-u", "nobody", spool=link, env=env)
        check(milter.wait(timeout=60) == 1, "-u with a link as the spool folder: the start fails")
        check("is a symbolic link" in h.stderr_of_last_run(), "and says why: %r" % h.stderr_of_last_run())
        check(os.stat(target).st_uid == 0, "the link's target stays root's")
    finally:
        shutil.rmtree(public, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
