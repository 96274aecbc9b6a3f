#!/usr/bin/env python3
"""rurizuvod-milter spoken to directly over the milter protocol, as an MTA
that passes any bytes in an envelope address would: a line feed, a CR LF, a
comma or a semicolon in MAIL FROM or RCPT TO never makes the envelope file
say more than the MTA said, so with "Good Mail Addresses" matching, an
unauthenticated sender is never trained as ham, and a crafted recipient never
makes a message spam. The controls show that training does happen: an
authenticated good sender is trained as ham, mail to the trap as spam. A
milter killed in the middle of a message leaves no spool file.

Offered every step Postfix offers, the milter skips or leaves unanswered all
it can on a unix socket; on TCP it answers DATA too, and nothing else before
the end of the message. Messages sent that way are tagged, two on one
connection.

With its dictionary in a private redis-server that then stops, a message
passes untagged and the milter's line for it names the store's cause (no
connection: "Connection refused"), not only that no score came back.

With "memory" after the programs, it starts the milter under address-space
caps from the least it can start with upward, hands each one message, and
checks that none of them ever aborts (an exception that reached libmilter, a
thread left running): it answers, tempfails, or stops with status 1. Builds
with sanitizers skip it (77): their allocators abort instead of throwing.

usage: milter_protocol_test.py MILTER RURIZUVOD [memory plain|sanitized]"""

import os
import re
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from milter_client import POSTFIX_STEPS, MilterClient  # noqa: E402
from postfix_end_to_end import check, failures  # noqa: E402
from private_postfix import free_port, wait_for_port  # noqa: E402
from redis_two_hosts import PASSWORD as REDIS_PASSWORD  # noqa: E402
from redis_two_hosts import REDIS, Redis  # noqa: E402

REGISTRY = ("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Quorvex\\Quorvex\\Agents\\MTA"
            "\\Filters\\MTAFILTER]\r\n\"Bayesian Training Mode\"=dword:00000001\r\n"
            "\"Bayesian Ham Tolerance\"=dword:00000064\r\n\"Bayesian Spam Tolerance\"=dword:00000064\r\n"
            "\"Good Mail Addresses\"=\"*@example.org,boss@example.com\"\r\n"
            "\"Known Spammer Addresses\"=\"trap@example.com\"\r\n")

HEADERS = [(b"From", b" a@example.org"), (b"Subject", b" the meeting agenda"), (b"Message-ID", b" <m@x.test>")]
BODY = b"The meeting moves to ten tomorrow.\r\n"

# (name, sender, recipients, authenticated, ham added, spam added)
CASES = [
    ("control: authenticated good sender", b"<a@example.org>", [b"<b@x.test>"], True, 1, 0),
    ("control: mail to the trap", b"<x@evil.test>", [b"<trap@example.com>"], False, 0, 1),
    ("status after a line feed", b"<a@example.org\nAuthenticationStatus=1>", [b"<b@x.test>"], False, 0, 0),
    ("status after CR LF", b"<a@example.org\r\nAuthenticationStatus=1\r\n>", [b"<b@x.test>"], False, 0, 0),
    ("a sender line of its own", b"<x@evil.test\nSender=boss@example.com\nAuthenticationStatus=1\n>",
     [b"<b@x.test>"], False, 0, 0),
    ("status as the address", b"<AuthenticationStatus=1@example.org>", [b"<b@x.test>"], False, 0, 0),
    ("good sender as a list item, authenticated", b"<\"a@example.org;\"@evil.test>", [b"<b@x.test>"], True,
     0, 0),
    ("trap as a list item", b"<x@evil.test>", [b"<\"a,trap@example.com\"@x.test>"], False, 0, 0),
    ("trap after a line feed", b"<x@evil.test>", [b"<b@x.test\nRecipients=trap@example.com>"], False, 0, 0),
]

def counters(registry):
    """The dictionary totals the engine publishes after each training: (spam, ham)."""
    values = {}
    with open(registry, "rb") as f:
        for line in f.read().decode("latin-1").splitlines():
            for side in ("Spam", "Ham"):
                if line.startswith('"Bayesian Dictionary Current %s"=dword:' % side):
                    values[side] = int(line.split(":", 1)[1], 16)
    return values.get("Spam", 10), values.get("Ham", 10)


def spooling(pid, spool):
    """Whether the process holds a spool file open: one of the spool folder,
    or one in memory."""
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            if target.startswith(spool + "/") or target.startswith("/memfd:rurizuvod-spool"):
                return True
        except OSError:
            pass
    return False


def environment(work):
    env = dict(os.environ, RURIZUVOD_REGISTRY=os.path.join(work, "registry.reg"))
    if "TSAN_OPTIONS" in env:
        env["TSAN_OPTIONS"] += ":suppressions=" + os.path.join(
            os.path.dirname(os.path.abspath(__file__)), "libmilter.tsan-suppressions")
    return env


def run(milter_exe, work):
    dictionary = os.path.join(work, "dictionary.tab")
    with open(dictionary, "wb") as f:
        f.write(b"Token\t10\t10\r\nmeeting\t0\t9\r\n")
    registry = os.path.join(work, "registry.reg")
    with open(registry, "w") as reg:
        reg.write(REGISTRY)
    spool = os.path.join(work, "spool")
    port = free_port()
    env = environment(work)
    milter = subprocess.Popen([milter_exe, "-f", "-p", "inet:%d@127.0.0.1" % port, "-d", dictionary, "-s", spool],
                              env=env, stdout=subprocess.DEVNULL)
    try:
        if not check(wait_for_port(port), "the milter listens"):
            return
        for number, (name, sender, recipients, authenticated, ham_added, spam_added) in enumerate(CASES):
            spam_before, ham_before = counters(registry)
            client = MilterClient(("127.0.0.1", port))
            client.negotiate()
            code, _, changes = client.message(sender, recipients, HEADERS, BODY, queue_id=b"Q%d" % number,
                                              authenticated=authenticated)
            client.close()
            check(code == "c" and [kind for kind, _ in changes].count("h") == 1,
                  "%s: the message is tagged (%s, %s)" % (name, code, changes))
            spam, ham = counters(registry)
            check((ham - ham_before, spam - spam_before) == (ham_added, spam_added),
                  "%s: trained %d ham and %d spam (%d and %d)" % (name, ham_added, spam_added, ham - ham_before,
                                                                  spam - spam_before))
    finally:
        milter.send_signal(signal.SIGTERM)
        status = milter.wait(timeout=60)
    check(status == 0, "SIGTERM: the milter stops with status 0")
    check(os.listdir(spool) == [], "nothing is left in the spool folder: %s" % os.listdir(spool))

    # Killed in the middle of a message: its spool files go with the process.
    milter = subprocess.Popen([milter_exe, "-f", "-p", "inet:%d@127.0.0.1" % port, "-d", dictionary, "-s", spool],
                              env=env, stdout=subprocess.DEVNULL)
    try:
        if check(wait_for_port(port), "the milter listens again"):
            client = MilterClient(("127.0.0.1", port))
            client.negotiate()
            client.start_message(b"<a@x.test>", [b"<b@x.test>"], HEADERS)
            check(spooling(milter.pid, spool), "the milter holds a spool file for the message")
    finally:
        milter.kill()
        milter.wait()
    check(os.listdir(spool) == [], "SIGKILL in the middle of a message leaves no spool file: %s" % os.listdir(spool))


# The steps the milter chooses from what Postfix offers, by socket: skipped
# connect, HELO, unknown commands (and DATA on a unix socket), unanswered
# MAIL, RCPT, headers, end of headers and body, header values with their
# leading blank.
CHOSEN_STEPS = [
    ("unix", 0x1 | 0x2 | 0x100 | 0x200 | 0x4000 | 0x8000 | 0x80 | 0x40000 | 0x80000 | 0x100000),
    ("inet", 0x1 | 0x2 | 0x100 | 0x4000 | 0x8000 | 0x80 | 0x40000 | 0x80000 | 0x100000),
]


def chosen_steps(milter_exe, work):
    dictionary = os.path.join(work, "dictionary.tab")
    spool = os.path.join(work, "spool")
    for kind, expected in CHOSEN_STEPS:
        if kind == "inet":
            port = free_port()
            socket_name, address = "inet:%d@127.0.0.1" % port, ("127.0.0.1", port)
        else:
            address = os.path.join(work, "milter.sock")
            socket_name = "unix:" + address
        milter = subprocess.Popen([milter_exe, "-f", "-q", "-p", socket_name, "-d", dictionary, "-s", spool],
                                  env=environment(work), stdout=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 30
            listening = False
            while not listening and milter.poll() is None and time.monotonic() < deadline:
                try:
                    MilterClient(address, timeout=5).sock.close()
                    listening = True
                except OSError:
                    time.sleep(0.05)
            if not check(listening, "%s: the milter listens" % kind):
                continue
            client = MilterClient(address, timeout=10)
            steps = client.negotiate(POSTFIX_STEPS)
            check(steps == expected, "%s: chosen steps 0x%x (expected 0x%x)" % (kind, steps, expected))
            for number in range(2):
                code, _, changes = client.message(b"<a@x.test>", [b"<b@x.test>", b"<c@x.test>"], HEADERS, BODY,
                                                  queue_id=b"S%d" % number)
                check(code == "c" and [kind for kind, _ in changes] == ["h"],
                      "%s: message %d sent as negotiated is tagged (%s, %s)" % (kind, number + 1, code, changes))
            client.close()
        except OSError as failure:
            check(False, "%s: the milter speaks as negotiated (%s)" % (kind, failure))
        finally:
            milter.send_signal(signal.SIGTERM)
            milter.wait(timeout=60)


def under_cap(milter_exe, work, dictionary, cap, argv_tail):
    """Runs the milter under an address-space cap (and small thread stacks);
    hands it one message when it listens. Gives (exit status or None while it
    runs, its standard error, the reply code or None, whether it tagged)."""
    port = free_port()

    def limit():
        resource.setrlimit(resource.RLIMIT_STACK, (256 * 1024, 256 * 1024))
        resource.setrlimit(resource.RLIMIT_AS, (cap, cap))

    env = environment(work)
    milter = subprocess.Popen([milter_exe, "-f", "-q", "-p", "inet:%d@127.0.0.1" % port, "-d", dictionary,
                               "-s", os.path.join(work, "spool")] + argv_tail,
                              env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, preexec_fn=limit)
    code, tagged = None, False
    listening = False
    deadline = time.monotonic() + 5
    while not argv_tail and not listening and milter.poll() is None and time.monotonic() < deadline:
        with socket.socket() as probe:
            listening = probe.connect_ex(("127.0.0.1", port)) == 0
        time.sleep(0.01)
    if listening:
        try:
            client = MilterClient(("127.0.0.1", port), timeout=5)
            client.negotiate()
            code, _, changes = client.message(b"<a@x.test>", [b"<b@x.test>"], HEADERS, BODY * 2000)
            tagged = code == "c" and [kind for kind, _ in changes].count("h") == 1
            client.close()
        except OSError:
            pass
    try:
        status = milter.wait(timeout=0.3 if not argv_tail else 10)
    except subprocess.TimeoutExpired:
        status = None
        milter.kill()
        milter.wait()
    return status, milter.stderr.read().decode("latin-1"), code, tagged


def memory(milter_exe, work):
    dictionary = os.path.join(work, "rows.tab")
    with open(dictionary, "w") as f:
        f.write("Token\t400\t400\r\n")
        for i in range(40000):
            f.write("t%08x\t%d\t3\r\n" % ((i * 2654435761) & 0xFFFFFFFF, i % 7 + 1))
    step = 256 * 1024
    # The least cap under which the program gets as far as its usage text
    # with its options taken in: below it the loader, or a C++ runtime that
    # could not set aside room for an exception, gives up before any of the
    # program's code could help.
    cap = 4 * 1024 * 1024
    while cap < 256 * 1024 * 1024 and under_cap(milter_exe, work, dictionary, cap, ["-h"])[0] != 0:
        cap += step
    tagged_in_a_row, runs, answered = 0, 0, 0
    while tagged_in_a_row < 3 and runs < 160:
        status, said, code, tagged = under_cap(milter_exe, work, dictionary, cap, [])
        runs += 1
        # A run took the message when the milter answered it, or was listening
        # when it came (libmilter itself may stop for want of a thread, or a
        # deferral close the connection before the answer is read).
        answered += code is not None or "listening on" in said
        if not check(status is None or status >= 0, "cap %d: the milter does not abort (%s, %r)"
                     % (cap, status, said[:200])) or "terminate called" in said:
            check(False, "cap %d: %r" % (cap, said[:200]))
        tagged_in_a_row = tagged_in_a_row + 1 if tagged else 0
        cap += step
    check(tagged_in_a_row == 3, "with room enough the milter tags (%d runs, up to %d bytes)" % (runs, cap))
    check(answered > 3, "some runs under a tight cap took the message (%d)" % answered)


UNSCORED = re.compile(r"(?m)^rurizuvod-milter: (R\d+): SP -, passed untagged: the engine gave no score "
                      r"\(<RESULT>FAIL</RESULT>\): (.+), \d+ ms$")


def store_away(milter_exe, work):
    """The dictionary's server stops under a running milter: every message
    passes untagged with the store's cause in its line, and once the kept
    connection is gone, that cause is the refused connection."""
    if not os.access(REDIS, os.X_OK):
        print("store_away skipped: no %s" % REDIS)
        return
    with open(os.path.join(work, "registry.reg"), "w") as reg:
        reg.write(REGISTRY)
    redis = Redis(work)
    redis.start()
    port = free_port()
    stderr_path = os.path.join(work, "away.stderr")
    with open(stderr_path, "wb") as stderr:
        milter = subprocess.Popen([milter_exe, "-f", "-p", "inet:%d@127.0.0.1" % port, "-d",
                                   "redis://:%s@127.0.0.1:%d" % (REDIS_PASSWORD, redis.port), "-s",
                                   os.path.join(work, "spool-away")],
                                  env=environment(work), stdout=subprocess.DEVNULL, stderr=stderr)
    try:
        if not check(wait_for_port(port) and milter.poll() is None,
                     "the milter on a Redis dictionary listens"):
            return
        redis.stop()
        causes = {}
        # Each message is answered after its line is written; a few messages
        # use up any connection the milter kept from the load.
        for number in range(5):
            client = MilterClient(("127.0.0.1", port))
            client.negotiate()
            code, _, changes = client.message(b"<a@x.test>", [b"<b@x.test>"], HEADERS, BODY,
                                              queue_id=b"R%d" % number)
            client.close()
            check(code == "c" and [kind for kind, _ in changes].count("h") == 0,
                  "Redis gone: message R%d passes untagged (%s, %s)" % (number, code, changes))
            with open(stderr_path, "rb") as f:
                causes = dict(UNSCORED.findall(f.read().decode("latin-1")))
            if "Connection refused" in causes.get("R%d" % number, ""):
                break
        check(len(causes) == number + 1, "each untagged message's line names a cause: %s" % causes)
        check(any(re.match(r"cannot connect: .*Connection refused$", cause) for cause in causes.values()),
              "and with no server the cause is the refused connection: %s" % causes)
        with open(stderr_path, "rb") as f:
            check(REDIS_PASSWORD.encode() not in f.read(), "and no line shows the password")
    finally:
        milter.send_signal(signal.SIGTERM)
        milter.wait(timeout=60)
        redis.stop()


def main():
    if len(sys.argv) not in (3, 5):
        print(__doc__)
        return 2
    milter_exe = sys.argv[1]
    if len(sys.argv) == 5 and sys.argv[4] != "plain":
        print("skipped: sanitizers' allocators abort instead of throwing")
        return 77
    work = tempfile.mkdtemp(prefix="rurizuvod-protocol-")
    try:
        if len(sys.argv) == 5:
            memory(milter_exe, work)
        else:
            run(milter_exe, work)
            chosen_steps(milter_exe, work)
            store_away(milter_exe, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d check(s) failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
