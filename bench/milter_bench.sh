#!/usr/bin/env bash
# Throughput of a private Postfix on 127.0.0.1 with and without
# rurizuvod-milter: smtp-source sends 2,000 messages over 8 sessions each
# time; prints messages per second for both, their ratio, and the milter's
# resident memory with a generated 200,000-token dictionary.
#
#   bench/milter_bench.sh [BUILD_DIR]      (default build/release; run as root)
#
# MESSAGES, SESSIONS, LENGTH (bytes per message) and TOKENS override the
# sizes; SOCKET=inet puts the milter on a loopback TCP port instead of a
# unix socket (the packaged service's kind); DICTIONARY=PATH scores with that
# dictionary (any form, e.g. a redis:// address) instead of a generated one.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
export SOCKET=${SOCKET:-unix} MESSAGES=${MESSAGES:-2000} SESSIONS=${SESSIONS:-8} LENGTH=${LENGTH:-4096} TOKENS=${TOKENS:-200000}
if [ "$(id -u)" -ne 0 ] || [ ! -x /usr/sbin/postfix ] || [ ! -x /usr/sbin/smtp-source ]; then
  echo "needs root and Postfix (smtp-source, smtp-sink)"; exit 1
fi
if [ ! -x "$build/rurizuvod-milter" ]; then
  echo "no $build/rurizuvod-milter: cmake -S . -B $build -DCMAKE_BUILD_TYPE=Release && cmake --build $build"; exit 1
fi
export MILTER="$build/rurizuvod-milter"

exec python3 - <<'PYTHON'
import os, random, shutil, smtplib, subprocess, sys, tempfile, time
sys.path.insert(0, "tests/milter")
from private_postfix import PrivatePostfix, free_port, wait_for_port

messages, sessions = int(os.environ["MESSAGES"]), int(os.environ["SESSIONS"])
length, tokens = int(os.environ["LENGTH"]), int(os.environ["TOKENS"])
work = tempfile.mkdtemp(prefix="rurizuvod-milter-bench-")
os.chmod(work, 0o755)  # the postfix user reaches the unix socket in it
env = dict(os.environ, RURIZUVOD_REGISTRY=os.path.join(work, "registry.reg"))

# A text dictionary of `tokens` made-up words with random counts, in random
# order as a trained dictionary holds them (the token index is an unbalanced
# tree: sorted input would make loading quadratic).
dictionary = os.environ.get("DICTIONARY") or os.path.join(work, "dictionary.tab")
if not os.environ.get("DICTIONARY"):
    rng = random.Random(1)
    order = list(range(tokens))
    rng.shuffle(order)
    with open(dictionary, "w", newline="") as f:
        f.write("Token\t5000\t5000\r\n")
        for i in order:
            f.write("w%07dq\t%d\t%d\r\n" % (i, rng.randint(0, 60), rng.randint(0, 60)))


def probe(port):
    """One message through smtpd: True when it was accepted."""
    try:
        with smtplib.SMTP("127.0.0.1", port, timeout=1800) as client:
            client.sendmail("probe@source.test", ["sink@example.com"],
                            b"Subject: probe\r\nMessage-ID: <%d@source.test>\r\n\r\nprobe\r\n" % time.monotonic_ns())
        return True
    except (smtplib.SMTPException, OSError):
        return False


def run(postfix):
    """Seconds for smtp-source to hand over all messages, and until the sink has them."""
    base = len(postfix.dumped())
    started = time.monotonic()
    subprocess.run(["/usr/sbin/smtp-source", "-c", "-s", str(sessions), "-m", str(messages), "-l", str(length),
                    "-f", "bench@source.test", "-t", "sink@example.com", "127.0.0.1:%d" % postfix.smtp_port],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    accepted = time.monotonic() - started
    postfix.wait_until_idle(base + messages, seconds=600)
    delivered = time.monotonic() - started
    return accepted, delivered, len(postfix.dumped()) - base


def kib(pid, field):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


try:
    with PrivatePostfix(sink_backlog=200) as postfix:
        probe(postfix.smtp_port)
        postfix.wait_until_idle(1)
        plain = run(postfix)

    spool = os.path.join(work, "spool")
    if os.environ["SOCKET"] == "inet":
        milter_port = free_port()
        socket_name, postfix_name = "inet:%d@127.0.0.1" % milter_port, None
    else:
        milter_port = None
        path = os.path.join(work, "milter.sock")
        socket_name, postfix_name = "unix:" + path, "unix:" + path
    loading = time.monotonic()
    # umask 011: the postfix user may connect to the unix socket.
    milter = subprocess.Popen([os.environ["MILTER"], "-f", "-p", socket_name, "-d", dictionary, "-s", spool],
                              env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              preexec_fn=lambda: os.umask(0o011))
    try:
        if milter_port is not None:
            wait_for_port(milter_port)
        else:
            while not os.path.exists(path) and milter.poll() is None:
                time.sleep(0.05)
        with PrivatePostfix(milter_port=milter_port, milter_socket=postfix_name, sink_backlog=200,
                            extra={"milter_connect_timeout": "1800s", "milter_command_timeout": "1800s"}) as postfix:
            # The milter answers once its dictionary is loaded; until then Postfix waits.
            probe(postfix.smtp_port)
            postfix.wait_until_idle(1)
            load_seconds = time.monotonic() - loading
            rss_loaded = kib(milter.pid, "VmRSS")
            tagged = run(postfix)
            rss_peak = kib(milter.pid, "VmHWM")
            with open(postfix.dumped()[-1], "rb") as last:
                stamped = b"X-QV-Bayesian:" in last.read()
    finally:
        milter.terminate()
        milter.wait()

    def rate(result):
        return messages / result[0]

    print("messages: %d over %d sessions, %d bytes each; milter on a %s socket"
          % (messages, sessions, length, os.environ["SOCKET"]))
    print("without milter: accepted in %.2f s = %.1f msg/s; delivered to the sink in %.2f s (%d)"
          % (plain[0], rate(plain), plain[1], plain[2]))
    print("with milter:    accepted in %.2f s = %.1f msg/s; delivered to the sink in %.2f s (%d)%s"
          % (tagged[0], rate(tagged), tagged[1], tagged[2], "" if stamped else "  (NOT TAGGED)"))
    print("ratio with/without: %.3f (the milter costs %.1f%% of the throughput; target at most 25%%)"
          % (rate(tagged) / rate(plain), 100.0 * (1.0 - rate(tagged) / rate(plain))))
    print("milter with a %d-token dictionary: loaded in %.1f s, resident %.1f MiB, peak %.1f MiB"
          % (tokens, load_seconds, rss_loaded / 1024.0, rss_peak / 1024.0))
finally:
    shutil.rmtree(work, ignore_errors=True)
PYTHON
