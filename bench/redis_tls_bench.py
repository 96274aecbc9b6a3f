#!/usr/bin/env python3
"""The Redis store through the README's stunnel tunnel against the same
server on its own port, in one run: a new connection (connect and AUTH)
and a round trip on it, `-c` of the training split, and per
message one `rurizuvod-pipe -t` process and one `rurizuvod-learn --spam`
then `--unspam` pair. The tunnel is the one tests/persistence/forms/redis/
stunnel_recipe_test.py builds from the README (both stunnel ends on this
machine, so the figures are the tunnel's own cost, without a network).
Direct and tunnel runs alternate message by message, so the machine's load
weighs on both alike. Prints the median and the mean per message of each,
and the ratio tunnel/direct; as root with Postfix, the milter's messages per
second with each (bench/milter_bench.sh, a milter per address in the same
rounds).

Usage: bench/redis_tls_bench.py [CORPUS_DIR]   (default /work/corpus, else examples/)
       RUNS=200 (messages per figure), BUILD=build/release, APPENDFSYNC=everysec,
       MILTER=0 leaves the milter out (MESSAGES, SESSIONS, ROUNDS go to bench/milter_bench.sh)"""

import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tests", "persistence", "forms", "redis"))
from stunnel_recipe_test import PASSWORD, Tunnel  # noqa: E402


def timed(argv, env, stdin=None):
    """Seconds one run of argv took; exits when it did not do its work."""
    with open(stdin, "rb") if stdin else open(os.devnull, "rb") as source:
        start = time.perf_counter()
        done = subprocess.run(argv, env=env, stdin=source, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              check=False)
        took = time.perf_counter() - start
    if done.returncode not in (0, 1) or (argv[-1] == "-t" and done.returncode != 0):
        sys.exit("%s failed (%d): %s" % (" ".join(argv), done.returncode, done.stderr.decode("latin-1")))
    return took


def connection_times(port, pings=20):
    """Milliseconds to connect and sign in to 127.0.0.1:port, and per PING
    on that connection after."""
    start = time.perf_counter()
    with socket.create_connection(("127.0.0.1", port), timeout=30) as conn:
        for request in [b"AUTH %s\r\n" % PASSWORD.encode()] + [b"PING\r\n"] * pings:
            conn.sendall(request)
            if not conn.recv(64).startswith(b"+"):
                sys.exit("127.0.0.1:%d did not answer %r" % (port, request))
            if request.startswith(b"AUTH"):
                signed_in = time.perf_counter()
    done = time.perf_counter()
    return (signed_in - start) * 1000, (done - signed_in) * 1000 / pings


def milter_rates(build, modes):
    """The milter's messages per second with each address, in the same rounds
    of bench/milter_bench.sh (as root with Postfix; MILTER=0 leaves it out)."""
    if os.environ.get("MILTER", "1") == "0" or os.getuid() != 0 or not os.path.exists("/usr/sbin/postfix"):
        return {}
    subprocess.run(["cmake", "--build", build, "-j", "4", "--target", "rurizuvod-milter"],
                   stdout=subprocess.DEVNULL, check=True)
    env = dict(os.environ, SOCKETS="", STORES=" ".join("%s=%s" % item for item in modes.items()))
    out = subprocess.run([os.path.join(REPO, "bench", "milter_bench.sh"), build], env=env,
                         stdout=subprocess.PIPE, check=True).stdout.decode()
    rates = {}
    for mode in modes:
        found = re.search(r"(?m)^median with the milter with the %s dictionary on a unix socket: ([0-9.]+) msg/s"
                          % mode, out)
        rates[mode] = float(found.group(1)) if found else None
    return rates


def files(folder):
    return sorted(os.path.join(folder, name) for name in os.listdir(folder))


def main():
    build = os.environ.get("BUILD", os.path.join(REPO, "build", "release"))
    runs = int(os.environ.get("RUNS", "200"))
    corpus = sys.argv[1] if len(sys.argv) > 1 else "/work/corpus"
    if os.path.isdir(os.path.join(corpus, "train", "spam")):
        train = [os.path.join(corpus, "train", side) for side in ("spam", "ham")]
        mail = files(os.path.join(corpus, "test", "spam")) + files(os.path.join(corpus, "test", "ham"))
    else:
        train = [os.path.join(REPO, "examples", side) for side in ("spam", "ham")]
        mail = files(train[0]) + files(train[1])
    mail = mail[::max(1, len(mail) // runs)][:runs]
    subprocess.run(["cmake", "--build", build, "-j", "4", "--target", "rurizuvod", "rurizuvod-pipe",
                    "rurizuvod-learn"], stdout=subprocess.DEVNULL, check=True)
    cli, pipe, learn = (os.path.join(build, p) for p in ("rurizuvod", "rurizuvod-pipe", "rurizuvod-learn"))

    work = tempfile.mkdtemp(prefix="rurizuvod-tls-bench-")
    os.chmod(work, 0o755)
    env = dict(os.environ, RURIZUVOD_REGISTRY=os.path.join(work, "registry.reg"))
    tunnel = Tunnel(work, os.path.join(REPO, "README.md"),
                    ["--appendfsync", os.environ.get("APPENDFSYNC", "everysec")])
    try:
        tunnel.start()
        modes = {"direct": tunnel.direct(), "tunnel": tunnel.address()}
        figures = {(work_name, mode): [] for work_name in ("connect", "ping", "create", "pipe", "learn")
                   for mode in modes}
        order = list(modes)
        ports = {"direct": tunnel.redis_port, "tunnel": tunnel.client_port}
        for _ in range(runs):
            for mode in order:
                connect, ping = connection_times(ports[mode])
                figures[("connect", mode)].append(connect / 1000)
                figures[("ping", mode)].append(ping / 1000)
            order.reverse()
        for _ in range(3):
            for mode in order:
                figures[("create", mode)].append(timed([cli, "-c", modes[mode]] + train, env))
            order.reverse()
        for message in mail:
            for mode in order:
                figures[("pipe", mode)].append(timed([pipe, "-d", modes[mode], "-t"], env, stdin=message))
            for mode in order:
                figures[("learn", mode)].append(
                    timed([learn, "-d", modes[mode], "--spam", message], env)
                    + timed([learn, "-d", modes[mode], "--unspam", message], env))
            order.reverse()
        milter = milter_rates(build, modes)
    finally:
        tunnel.stop()
        shutil.rmtree(work, ignore_errors=True)

    redis_version = subprocess.run(["redis-server", "--version"], stdout=subprocess.PIPE,
                                   check=False).stdout.decode().split()[2].replace("v=", "")
    print("%d messages per figure; Redis %s on 127.0.0.1, appendfsync %s; both stunnel ends on this machine"
          % (len(mail), redis_version, os.environ.get("APPENDFSYNC", "everysec")))
    names = {"connect": "a connection: connect and AUTH", "ping": "a round trip (PING) on it",
             "create": "-c of the training split (3 runs)", "pipe": "rurizuvod-pipe -t, per message",
             "learn": "rurizuvod-learn --spam + --unspam"}
    for work_name, title in names.items():
        line = "%-36s" % title
        medians = {}
        for mode in modes:
            times = [t * 1000 for t in figures[(work_name, mode)]]
            medians[mode] = statistics.median(times)
            line += "  %s median %9.3f ms mean %9.3f ms" % (mode, medians[mode], statistics.mean(times))
        line += "  tunnel/direct %.2f" % (medians["tunnel"] / medians["direct"])
        print(line)
    if milter:
        print("%-36s" % ("milter, %s SMTP sessions" % os.environ.get("SESSIONS", "8"))
              + "".join("  %s %8.1f msg/s" % (mode, milter[mode] or 0) for mode in modes)
              + "  tunnel/direct %.2f" % ((milter["tunnel"] or 0) / (milter["direct"] or 1)))


if __name__ == "__main__":
    main()
