#!/usr/bin/env python3
"""The README's "Redis over TLS" recipe, run as written: its certificate
commands in a temporary folder, a private redis-server behind its stunnel
server, its stunnel client in front of the programs (each process in its own
folder, on free loopback ports, stopped by pid). Training, learning and
scoring through the tunnel give the same counts and SPs as the same work on
the text form and as scoring Redis directly; the server's port gives nothing
to a client speaking plain text, to one without a certificate and to one
with a certificate of another CA; the client gives nothing when the server
shows a certificate for another name.

usage: stunnel_recipe_test.py RURIZUVOD RURIZUVOD_LEARN RURIZUVOD_PIPE RURIZUVOD_DICT SOURCE_DIR
Exits 77 (skipped) when stunnel, openssl or redis-server is missing."""

import os
import pwd
import re
import shlex
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "milter"))
from postfix_end_to_end import FILTER_KEY  # noqa: E402
from private_postfix import free_port, wait_for_port  # noqa: E402

STUNNEL = shutil.which("stunnel4") or shutil.which("stunnel")
PASSWORD = "tunnel-test-secret"
failures = []


def check(condition, what):
    print(("ok: " if condition else "FAILED: ") + what)
    if not condition:
        failures.append(what)


def recipe_blocks(readme):
    """The fenced blocks of the README's "Redis over TLS" section, by the
    first line of each (the line that says what the block is)."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    section = re.search(r"(?ms)^#### Redis over TLS\n(.*?)^#{2,4} ", text)
    if section is None:
        raise RuntimeError("README.md has no \"Redis over TLS\" section")
    blocks = {}
    for body in re.findall(r"(?ms)^( *)```\w*\n(.*?)^\1```", section.group(1)):
        indent, lines = body[0], body[1].splitlines()
        lines = [line[len(indent):] for line in lines]
        blocks[lines[0]] = "\n".join(lines) + "\n"
    return blocks


def block(blocks, first_line):
    if first_line not in blocks:
        raise RuntimeError("the recipe has no block starting %r" % first_line)
    return blocks[first_line]


def adapt(text, folder, swaps):
    """A block of the recipe for this test: its files in `folder`, its
    addresses swapped for free loopback ports, and the stunnel4 user only
    when the test runs as root with that user present."""
    text = text.replace("/etc/stunnel/", folder + "/")
    for old, new in swaps.items():
        text = text.replace(old, new)
    try:
        keep_user = os.getuid() == 0 and pwd.getpwnam("stunnel4") is not None
    except KeyError:
        keep_user = False
    if not keep_user:
        text = re.sub(r"(?m)^set[ug]id = .*\n", "", text)
    return text


class Process:
    """One server of the test: its own folder, started, stopped by its pid."""

    def __init__(self, work, name):
        self.folder = os.path.join(work, name)
        os.makedirs(self.folder)
        os.chmod(self.folder, 0o755)
        self.name = name
        self.process = None

    def start(self, argv, port):
        self.log = open(os.path.join(self.folder, "log"), "wb")
        self.process = subprocess.Popen(argv, cwd=self.folder, stdout=self.log, stderr=subprocess.STDOUT)
        # The port must be this process's, not another test's that took it first.
        if not wait_for_port(port, 30) or self.process.poll() is not None:
            raise RuntimeError("%s did not open 127.0.0.1:%d:\n%s" % (self.name, port, self.said()))

    def said(self):
        with open(os.path.join(self.folder, "log"), "rb") as f:
            return f.read().decode("latin-1")[-3000:]

    def stop(self):
        if self.process is not None:
            self.process.terminate()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            self.process = None
            self.log.close()


class Tunnel:
    """The recipe on loopback: the CA and certificates, redis-server with a
    password, the stunnel server in front of it and one stunnel client.
    `address()` is the dictionary address through the tunnel, `direct()`
    the same dictionary on Redis's own port."""

    def __init__(self, work, readme, redis_args=()):
        self.work = work
        self.blocks = recipe_blocks(readme)
        self.processes = []
        self.ca = os.path.join(work, "ca")
        self.redis_port, self.server_port, self.client_port = free_port(), free_port(), free_port()
        self.swaps = {"10.0.0.5:6380": "127.0.0.1:%d" % self.server_port,
                      "127.0.0.1:6379": "127.0.0.1:%d" % self.redis_port,
                      "127.0.0.1:6390": "127.0.0.1:%d" % self.client_port}
        self.redis_args = list(redis_args)
        self.password_file = os.path.join(work, "redis.pw")
        with open(os.open(self.password_file, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write(PASSWORD + "\n")

    def start(self):
        certificates = block(self.blocks, "# the CA, the Redis host's certificate, and one for each mail host")
        made = subprocess.run(["bash", "-euo", "pipefail", "-c",
                               certificates.replace("/root/rurizuvod-ca", self.ca)],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
        if made.returncode != 0:
            raise RuntimeError("the certificate commands failed:\n" + made.stdout.decode("latin-1"))

        redis = self.add("redis")
        redis.start(["redis-server", "--port", str(self.redis_port), "--bind", "127.0.0.1",
                     "--requirepass", PASSWORD, "--dir", redis.folder, "--save", "", "--appendonly", "yes",
                     "--daemonize", "no"] + self.redis_args, self.redis_port)
        self.server = self.stunnel("stunnel-server", "; /etc/stunnel/redis-tls.conf on the Redis host",
                                   ["rurizuvod-ca.crt", "redis-server.crt", "redis-server.key"],
                                   self.swaps, self.server_port)
        self.client = self.stunnel("stunnel-client", "; /etc/stunnel/rurizuvod-redis.conf on mail host mx1",
                                   ["rurizuvod-ca.crt", "mx1.crt", "mx1.key"], self.swaps, self.client_port)

    def add(self, name):
        process = Process(self.work, name)
        self.processes.append(process)
        return process

    def stunnel(self, name, first_line, files, swaps, port):
        """A stunnel process of the recipe: its files copied from the CA's
        folder (what the administrator copies to the host), its block as
        its configuration."""
        process = self.add(name)
        for f in files:
            shutil.copy(os.path.join(self.ca, f), process.folder)
        conf = os.path.join(process.folder, "stunnel.conf")
        with open(conf, "w") as out:
            out.write(adapt(block(self.blocks, first_line), process.folder, swaps))
        process.start([STUNNEL, conf], port)
        return process

    def address(self, port=None):
        """The README's address through the tunnel (or another port), its
        password in a file only the test's user may read."""
        return "redis://127.0.0.1:%d/0?password-file=%s" % (port or self.client_port, self.password_file)

    def direct(self):
        return self.address(self.redis_port)

    def stop(self):
        for process in reversed(self.processes):
            process.stop()


def answers_ping(port, context=None):
    """Whether 127.0.0.1:port, spoken to in plain text or through `context`,
    answers AUTH and PING as Redis does."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=10) as raw:
            conn = context.wrap_socket(raw, server_hostname="redis.example.org") if context else raw
            conn.sendall(b"AUTH %s\r\nPING\r\n" % PASSWORD.encode())
            answer = b""
            while b"+PONG" not in answer:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                answer += chunk
            return b"+PONG" in answer
    except (OSError, ssl.SSLError):
        return False


def tls_context(ca, certificate=None, key=None):
    context = ssl.create_default_context(cafile=ca)
    if certificate:
        context.load_cert_chain(certificate, key)
    return context


def make_certificate(folder, name, ca_name, usage):
    """A certificate for `name` that the recipe did not make: from a CA of
    its own (ca_name None) or signed by the recipe's CA."""
    argv = ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-noenc",
            "-days", "2", "-subj", "/CN=" + name, "-addext", "subjectAltName=DNS:" + name,
            "-addext", "extendedKeyUsage=" + usage, "-keyout", name + ".key", "-out", name + ".crt"]
    if ca_name:
        argv += ["-addext", "basicConstraints=critical,CA:FALSE",
                 "-CA", ca_name + ".crt", "-CAkey", ca_name + ".key"]
    subprocess.run(argv, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)


def run(argv, env, stdin=None):
    with open(stdin, "rb") if stdin else open(os.devnull, "rb") as source:
        done = subprocess.run(argv, env=env, stdin=source, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              check=False)
    return done.returncode, done.stdout.decode("latin-1"), done.stderr.decode("latin-1")


def main():
    if len(sys.argv) != 6:
        print(__doc__)
        return 2
    missing = [p for p in (STUNNEL, shutil.which("openssl"), shutil.which("redis-server")) if not p]
    if missing:
        print("skipped: needs stunnel4, openssl and redis-server (scripts/install-deps installs them)")
        return 77
    cli, learn, pipe, dicttool, source = sys.argv[1:6]
    work = tempfile.mkdtemp(prefix="rurizuvod-stunnel-")
    os.chmod(work, 0o755)
    # A generous store time limit: a handshake on a busy machine is no failure.
    registry = os.path.join(work, "registry.reg")
    with open(registry, "w") as reg:
        reg.write("REGEDIT4\r\n\r\n" + FILTER_KEY + "\r\n\"Bayesian Store Timeout\"=dword:%08x\r\n" % 60000)
    env = dict(os.environ, RURIZUVOD_REGISTRY=registry)
    tunnel = Tunnel(work, os.path.join(source, "README.md"))
    try:
        tunnel.start()
        examples = os.path.join(source, "examples")
        folders = {}
        for side in ("spam", "ham"):
            folders[side] = os.path.join(work, "train-" + side)
            os.makedirs(folders[side])
            for n in range(1, 11):
                shutil.copy(os.path.join(examples, side, "%s%02d.eml" % (side, n)), folders[side])
        text = os.path.join(work, "reference.tab")

        # Training (the README's own command) and learning through the tunnel
        # count as on the text form.
        create = block(tunnel.blocks, "rurizuvod -c 'redis://127.0.0.1:6390/0?password-file=/etc/rurizuvod/redis.pw'"
                       " /path/to/spam /path/to/ham").strip()
        create = shlex.split(create.replace("/etc/rurizuvod/redis.pw", os.path.join(work, "redis.pw"))
                             .replace("127.0.0.1:6390", "127.0.0.1:%d" % tunnel.client_port)
                             .replace("/path/to/spam", folders["spam"]).replace("/path/to/ham", folders["ham"]))
        check(create[2] == tunnel.address(), "the README's address is the test's: %s" % create[2])
        for argv in ([cli] + create[1:], [cli, "-c", text, folders["spam"], folders["ham"]]):
            out = run(argv, env)[1]
            check("Files Parsed: 20\n" in out, "rurizuvod -c %s reads 20 messages: %r" % (argv[2], out[-200:]))
        learned = os.path.join(examples, "spam", "spam11.eml")
        for dictionary in (tunnel.address(), text):
            code, _, err = run([learn, "-d", dictionary, "--spam", learned], env)
            check(code == 0, "rurizuvod-learn --spam into %s exits 0: %d %s" % (dictionary, code, err))
        through = run([dicttool, "dump", tunnel.address()], env)[:2]
        directly = run([dicttool, "dump", tunnel.direct()], env)[:2]
        reference = run([dicttool, "dump", text], env)[:2]
        check(reference[0] == 0 and reference[1].startswith("Token\t11\t10"),
              "the text form holds 11 spam and 10 ham: %r" % reference[1][:40])
        check(directly == reference, "Redis holds, read directly, what the text form holds")
        check(through == reference, "and the same read through the tunnel")

        # Scoring through the tunnel gives the SPs of the text form.
        for side in ("spam", "ham"):
            for n in (21, 22, 23):
                message = os.path.join(examples, side, "%s%02d.eml" % (side, n))
                sps = [run([pipe, "-t", "-d", d], env, stdin=message) for d in (tunnel.address(), text)]
                check(sps[0][0] == 0 and sps[0][1] == sps[1][1] and sps[0][1].strip(),
                      "rurizuvod-pipe -t of %s%02d through the tunnel: %r, text form: %r"
                      % (side, n, sps[0][1].strip(), sps[1][1].strip()))

        # Nothing gets through the server's port without the right certificate.
        stranger = os.path.join(work, "stranger")
        os.makedirs(stranger)
        make_certificate(stranger, "stranger-ca", None, "clientAuth")
        make_certificate(stranger, "mx9.example.org", "stranger-ca", "clientAuth")
        ca = os.path.join(tunnel.ca, "rurizuvod-ca.crt")
        cases = [
            ("a client speaking plain text", None, False),
            ("a TLS client without a certificate", tls_context(ca), False),
            ("a TLS client with a certificate of another CA",
             tls_context(ca, os.path.join(stranger, "mx9.example.org.crt"),
                         os.path.join(stranger, "mx9.example.org.key")), False),
            ("a TLS client with the mail host's certificate",
             tls_context(ca, os.path.join(tunnel.ca, "mx1.crt"), os.path.join(tunnel.ca, "mx1.key")), True),
        ]
        for what, context, answered in cases:
            check(answers_ping(tunnel.server_port, context) == answered,
                  "%s %s from the server's port" % (what, "gets an answer" if answered else "gets no answer"))
        code, out, _ = run([pipe, "-t", "-d", tunnel.address(tunnel.server_port)], env, stdin=learned)
        check(code == 1 and out == "", "rurizuvod-pipe -t on the server's port itself has no SP: %d %r" % (code, out))

        # The client gives nothing when the server shows a certificate for
        # another name, even one the recipe's CA signed.
        make_certificate(tunnel.ca, "other.example.org", "rurizuvod-ca", "serverAuth")
        impostor_port, impostor_client_port = free_port(), free_port()
        impostor = dict(tunnel.swaps)
        impostor["10.0.0.5:6380"] = "127.0.0.1:%d" % impostor_port
        impostor["127.0.0.1:6390"] = "127.0.0.1:%d" % impostor_client_port
        impostor["redis-server."] = "other.example.org."
        tunnel.stunnel("impostor-server", "; /etc/stunnel/redis-tls.conf on the Redis host",
                       ["rurizuvod-ca.crt", "other.example.org.crt", "other.example.org.key"], impostor,
                       impostor_port)
        tunnel.stunnel("impostor-client", "; /etc/stunnel/rurizuvod-redis.conf on mail host mx1",
                       ["rurizuvod-ca.crt", "mx1.crt", "mx1.key"], impostor, impostor_client_port)
        check(not answers_ping(impostor_client_port), "the client refuses a server named other.example.org")
        code, out, _ = run([pipe, "-t", "-d", tunnel.address(impostor_client_port)], env, stdin=learned)
        check(code == 1 and out == "", "and rurizuvod-pipe -t through it has no SP: %d %r" % (code, out))
        check(answers_ping(tunnel.client_port), "while the recipe's own client still answers")
    finally:
        tunnel.stop()
        if failures:
            for process in tunnel.processes:
                print("log of %s:\n%s" % (process.name, process.said() if os.path.exists(
                    os.path.join(process.folder, "log")) else ""))
        shutil.rmtree(work, ignore_errors=True)
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
