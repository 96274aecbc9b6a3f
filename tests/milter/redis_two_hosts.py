#!/usr/bin/env python3
"""Two mail hosts on one machine, each a private Postfix with its own
rurizuvod-milter, both scoring from, and learning into, one dictionary in a
private redis-server, one by TCP and one by its unix socket: every tag equals
what `rurizuvod -s` gives on the same dictionary, a message one host learns
(mail to its spam trap) changes the other host's next tag without a reload,
and with Redis gone mail passes untagged, not refused.

usage: redis_two_hosts.py MILTER RURIZUVOD SOURCE_DIR
Exits 77 (skipped) when not run as root, or Postfix or redis-server is missing."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from private_postfix import PrivatePostfix, free_port, postfix_available, wait_for_port  # noqa: E402
from postfix_end_to_end import RECIPIENT, TRAP, check, crlf, failures, read_dump, send_all  # noqa: E402

REDIS = "/usr/bin/redis-server"
FILTER_KEY = ("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Quorvex\\Quorvex\\Agents\\MTA\\Filters"
              "\\MTAFILTER]\r\n")


# The server's password: inline in one host's address (hidden from its process
# listing), in a password file for the other.
PASSWORD = "pw-never-listed"


class Redis:
    """A private redis-server: its own folder, a unix socket and a loopback port."""

    def __init__(self, work):
        self.folder = os.path.join(work, "redis")
        os.makedirs(self.folder)
        self.socket = os.path.join(self.folder, "redis.sock")
        self.port = free_port()
        self.process = None

    def start(self):
        self.process = subprocess.Popen(
            [REDIS, "--port", str(self.port), "--bind", "127.0.0.1", "--unixsocket", self.socket,
             "--unixsocketperm", "777", "--dir", self.folder, "--save", "", "--appendonly", "yes",
             "--daemonize", "no", "--logfile", os.path.join(self.folder, "redis.log"),
             "--requirepass", PASSWORD],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            ping = subprocess.run(["redis-cli", "-s", self.socket, "--no-auth-warning", "-a", PASSWORD, "ping"],
                                  stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, check=False)
            if ping.stdout.strip() == b"PONG":
                return
            time.sleep(0.05)
        raise RuntimeError("redis-server did not answer PING")

    def stop(self):
        if self.process is not None:
            self.process.terminate()
            self.process.wait()
            self.process = None


class Host:
    """One mail host: a private Postfix and its milter with its own registry store."""

    def __init__(self, name, work, milter_exe, dictionary, registry_text):
        self.name = name
        self.folder = os.path.join(work, name)
        os.makedirs(self.folder)
        self.registry = os.path.join(self.folder, "registry.reg")
        with open(self.registry, "w") as reg:
            reg.write("REGEDIT4\r\n\r\n" + FILTER_KEY + registry_text)
        self.env = dict(os.environ, RURIZUVOD_REGISTRY=self.registry)
        if "TSAN_OPTIONS" in self.env:
            self.env["TSAN_OPTIONS"] += ":suppressions=" + os.path.join(
                os.path.dirname(os.path.abspath(__file__)), "libmilter.tsan-suppressions")
        self.milter_port = free_port()
        self.postfix = PrivatePostfix(milter_port=self.milter_port)
        self.stderr = open(os.path.join(self.folder, "milter.stderr"), "wb")
        self.milter = subprocess.Popen(
            [milter_exe, "-f", "-p", "inet:%d@127.0.0.1" % self.milter_port, "-d", dictionary,
             "-s", os.path.join(self.folder, "spool")],
            env=self.env, stdout=subprocess.DEVNULL, stderr=self.stderr)
        if not wait_for_port(self.milter_port):
            raise RuntimeError("the milter of %s did not open its socket" % name)
        self.postfix.__enter__()

    def send(self, name, data, recipient=RECIPIENT):
        """Sends one message and gives its delivered tags (none: untagged)."""
        before = len(self.postfix.dumped())
        codes = send_all(self.postfix.smtp_port, [(name, data)], recipient=recipient)
        check(codes.get(name) == 250, "%s accepts %s: %s" % (self.name, name, codes))
        check(self.postfix.wait_until_idle(before + 1), "%s delivers %s" % (self.name, name))
        wanted = message_id(data)
        for path in self.postfix.dumped():
            found, tags = read_dump(path)
            if found == wanted:
                return tags
        return None

    def said(self):
        """What the milter wrote to standard error so far (in the foreground: its log lines)."""
        with open(os.path.join(self.folder, "milter.stderr"), "rb") as f:
            return f.read().decode("latin-1")

    def close(self):
        self.postfix.__exit__(None, None, None)
        self.milter.send_signal(signal.SIGTERM)
        try:
            self.milter.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.milter.kill()
            self.milter.wait()
        self.stderr.close()
        with open(os.path.join(self.folder, "milter.stderr"), "rb") as f:
            text = f.read().decode("latin-1")
        if text:
            print("standard error of the milter of %s:\n%s" % (self.name, text[:20000]))


def message_id(data):
    return re.search(rb"(?im)^Message-ID:\s*(\S+)", data).group(1).decode("latin-1")


def score(cli, env, work, dictionary, data):
    """The SP `rurizuvod -s` gives for these bytes."""
    path = os.path.join(work, "score.eml")
    with open(path, "wb") as f:
        f.write(data)
    out = subprocess.run([cli, "-s", dictionary, path], env=env, stdout=subprocess.PIPE,
                         check=False).stdout.decode("latin-1")
    match = re.search(r"<SP>([^<]*)</SP>", out)
    return match.group(1) if match else None


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    if not postfix_available() or not os.access(REDIS, os.X_OK):
        print("skipped: needs root, Postfix and redis-server")
        return 77
    milter_exe, cli, source = sys.argv[1:4]
    work = tempfile.mkdtemp(prefix="rurizuvod-redis-hosts-")
    os.chmod(work, 0o755)
    redis = Redis(work)
    hosts = []
    try:
        redis.start()
        tcp = "redis://:%s@127.0.0.1:%d/0?prefix=mx" % (PASSWORD, redis.port)
        secret = os.path.join(work, "redis.secret")
        with open(os.open(secret, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write(PASSWORD + "\n")
        unix = "redis+unix://%s?prefix=mx&password-file=%s" % (redis.socket, secret)
        env = dict(os.environ, RURIZUVOD_REGISTRY=os.path.join(work, "cli.reg"))
        folders = {}
        for side in ("spam", "ham"):
            folders[side] = os.path.join(work, "train-" + side)
            os.makedirs(folders[side])
            for n in range(1, 4):
                shutil.copy(os.path.join(source, "examples", side, "%s%02d.eml" % (side, n)), folders[side])
        subprocess.run([cli, "-c", unix, folders["spam"], folders["ham"]], env=env,
                       stdout=subprocess.DEVNULL, check=False)

        # Host A learns mail to its spam trap; host B only scores.
        hosts.append(Host("mx-a", work, milter_exe, tcp,
                          "\"Bayesian Training Mode\"=dword:00000001\r\n\"Known Spammer Addresses\"=\"%s\"\r\n"
                          % TRAP))
        hosts.append(Host("mx-b", work, milter_exe, unix, "\"Bayesian Store Timeout\"=dword:000001f4\r\n"))
        a, b = hosts
        for host in hosts:
            with open("/proc/%d/cmdline" % host.milter.pid, "rb") as f:
                listed = f.read()
            check(PASSWORD.encode() not in listed, "%s's process listing hides the password: %r" % (host.name, listed))

        messages = []
        for side in ("spam", "ham"):
            for n in range(21, 26):
                with open(os.path.join(source, "examples", side, "%s%02d.eml" % (side, n)), "rb") as f:
                    messages.append(("%s%02d" % (side, n), crlf(f.read())))
        for name, data in messages:
            expected = score(cli, env, work, tcp, data)
            for host in hosts:
                copy = data.replace(b"Message-ID: <", ("Message-ID: <%s." % host.name).encode(), 1)
                tags = host.send(name, copy)
                check(tags == [expected], "%s tags %s as rurizuvod -s does: %s, %s" % (host.name, name, tags, expected))

        # A learns a message sent to its trap; B scores it higher at once.
        name, data = messages[5]  # a ham: its SP has room to rise
        before = b.send("before", data.replace(b"Message-ID: <", b"Message-ID: <before.", 1))
        a.send("to-trap", data.replace(b"Message-ID: <", b"Message-ID: <trap.", 1), recipient=TRAP)
        after = b.send("after", data.replace(b"Message-ID: <", b"Message-ID: <after.", 1))
        expected = score(cli, env, work, unix, data)
        check(before and after and float(after[0]) > float(before[0]),
              "mx-b scores %s higher once mx-a learned it: %s -> %s" % (name, before, after))
        check(after == [expected], "and as rurizuvod -s does now: %s, %s" % (after, expected))

        # Redis gone: mail passes untagged, within the store's time limit.
        redis.stop()
        started = time.monotonic()
        tags = b.send("no-redis", data.replace(b"Message-ID: <", b"Message-ID: <gone.", 1))
        check(tags == [], "with Redis gone mail passes untagged: %s" % tags)
        # The verdict line is written before the milter answers the end of the message.
        check(re.search(r"(?m)^rurizuvod-milter: \S+: SP -, passed untagged: the engine gave no score "
                        r"\(<RESULT>FAIL</RESULT>\): \S.*, \d+ ms$", b.said()),
              "and the foreground milter names the engine's cause on standard error: %r" % b.said()[-300:])
        check(time.monotonic() - started < 30, "and is not held up")
    finally:
        for host in hosts:
            host.close()
        redis.stop()
        shutil.rmtree(work, ignore_errors=True)
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
