"""The syslog lines of a program, caught on a private /dev/log.

The program runs in a mount namespace of its own (unshare, as root) whose
/dev is a folder of the test's: the devices it needs bound in from the real
/dev, and /dev/log a datagram socket this object reads. The machine's /dev and
its syslog are left alone."""

import os
import re
import socket
import tempfile
import threading
import time

DEVICES = ("null", "zero", "full", "random", "urandom")
# Makes the private /dev, then runs the program in place of the shell.
WRAPPER = ('for n in ' + ' '.join(DEVICES) + '; do touch "$DEV/$n" && mount --bind "/dev/$n" "$DEV/$n" || exit 126; '
           'done; mkdir -p "$DEV/shm" && mount --bind /dev/shm "$DEV/shm" && mount --rbind "$DEV" /dev && exec "$@"')
LINE = re.compile(r"^<(\d+)>(?:\w{3} [ \d]\d \d\d:\d\d:\d\d )?([^:\[]*)(?:\[(\d+)\])?: (.*)$", re.S)

# Sent to the socket by take(): every datagram before it has been read.
MARK = b"\0rurizuvod-test-mark"

# syslog(3) severities by name.
SEVERITY = {"emerg": 0, "alert": 1, "crit": 2, "err": 3, "warning": 4, "notice": 5, "info": 6, "debug": 7}


class SyslogCapture:
    def __init__(self):
        self.dev = tempfile.mkdtemp(prefix="rurizuvod-dev-")
        os.chmod(self.dev, 0o755)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind(os.path.join(self.dev, "log"))
        os.chmod(os.path.join(self.dev, "log"), 0o666)  # a program that dropped root still logs
        self.lines = []  # (severity, message)
        self.lock = threading.Lock()
        self.settled = threading.Condition(self.lock)
        self.marks = 0  # marks sent to the socket and read back
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def command(self, argv):
        """argv run with this /dev/log (needs root)."""
        return ["unshare", "--mount", "--propagation", "private", "sh", "-c", WRAPPER, "sh"] + list(argv)

    def environment(self, env):
        return dict(env, DEV=self.dev)

    def _read(self):
        while True:
            try:
                data = self.sock.recv(65536)
            except OSError:
                return
            if data.startswith(MARK):
                with self.lock:
                    self.marks += 1
                    self.settled.notify_all()
                continue
            match = LINE.match(data.decode("latin-1").rstrip("\n"))
            if match:
                with self.lock:
                    self.lines.append((int(match.group(1)) & 7, match.group(4)))

    def take(self):
        """Every line caught since the last take: a mark sent after the lines
        of programs that have ended is read back first, so none is missed."""
        with self.lock:
            wanted = self.marks + 1
        with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as sender:
            sender.sendto(MARK, os.path.join(self.dev, "log"))
        deadline = time.monotonic() + 60
        with self.lock:
            while self.marks < wanted and time.monotonic() < deadline:
                self.settled.wait(timeout=1)
            taken, self.lines = self.lines, []
        return taken

    def close(self):
        self.sock.close()
        for name in os.listdir(self.dev):
            path = os.path.join(self.dev, name)
            if os.path.isdir(path):
                os.rmdir(path)
            else:
                os.unlink(path)
        os.rmdir(self.dev)
