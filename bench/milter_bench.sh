#!/usr/bin/env bash
# Throughput of a private Postfix on 127.0.0.1 without rurizuvod-milter, with
# it on a unix socket and with it on an inet socket, in one run: smtp-source
# sends MESSAGES messages over SESSIONS sessions to each Postfix in turn,
# ROUNDS times, the three interleaved so a busy machine weighs on each alike.
# Prints each round, the medians, each socket's ratio to Postfix alone, and
# the milter's resident memory with a generated 200,000-token dictionary.
#
#   bench/milter_bench.sh [BUILD_DIR]      (default build/release; run as root)
#
# MESSAGES, SESSIONS, LENGTH (bytes per message), TOKENS and ROUNDS override
# the sizes; SOCKETS="unix inet" (the default), "unix" or "inet" picks the
# milter's sockets; "floor" among them adds bench/milter_floor.cpp on an inet
# socket: a milter that only speaks the protocol (a thread per connection),
# the least any milter costs the MTA. "libmilter-unix" and "libmilter-inet"
# add bench/milter_libmilter_floor.cpp (the same on libmilter), "event-unix"
# and "event-inet" bench/milter_event_floor.cpp (the same on one epoll
# loop), and the run ends with what the event loop's floor costs beside
# libmilter's on each socket both ran on.
# DICTIONARY=PATH scores with that dictionary (any form, e.g. a redis://
# address) instead of a generated one. STORES="NAME=DICTIONARY ..." adds a
# milter on a unix socket per dictionary, in the same rounds (SOCKETS= leaves
# out the others): stores compared under the same load.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
export SOCKETS=${SOCKETS-unix inet} STORES=${STORES:-} MESSAGES=${MESSAGES:-2000} SESSIONS=${SESSIONS:-8} LENGTH=${LENGTH:-4096} \
  TOKENS=${TOKENS:-200000} ROUNDS=${ROUNDS:-3}
if [ "$(id -u)" -ne 0 ] || [ ! -x /usr/sbin/postfix ] || [ ! -x /usr/sbin/smtp-source ]; then
  echo "needs root and Postfix (smtp-source, smtp-sink)"; exit 1
fi
if [ ! -x "$build/rurizuvod-milter" ]; then
  echo "no $build/rurizuvod-milter: cmake -S . -B $build -DCMAKE_BUILD_TYPE=Release && cmake --build $build"; exit 1
fi
export MILTER="$build/rurizuvod-milter"

exec python3 - <<'PYTHON'
import contextlib, os, random, shutil, smtplib, statistics, subprocess, sys, tempfile, time
sys.path.insert(0, "tests/milter")
from private_postfix import PrivatePostfix, free_port, wait_for_port

messages, sessions = int(os.environ["MESSAGES"]), int(os.environ["SESSIONS"])
length, tokens, rounds = int(os.environ["LENGTH"]), int(os.environ["TOKENS"]), int(os.environ["ROUNDS"])
stores = dict(item.split("=", 1) for item in os.environ["STORES"].split())
sockets = os.environ["SOCKETS"].split() + list(stores)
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
    """Messages per second for smtp-source to hand over all messages; waits until the sink has them."""
    base = len(postfix.dumped())
    started = time.monotonic()
    subprocess.run(["/usr/sbin/smtp-source", "-c", "-s", str(sessions), "-m", str(messages), "-l", str(length),
                    "-f", "bench@source.test", "-t", "sink@example.com", "127.0.0.1:%d" % postfix.smtp_port],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    accepted = time.monotonic() - started
    postfix.wait_until_idle(base + messages, seconds=600)
    return messages / accepted


def kib(pid, field):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def start_floor():
    """bench/milter_floor.cpp, built and started on a free port; gives (process, None, port)."""
    program = os.path.join(work, "milter_floor")
    subprocess.run([os.environ.get("CXX", "g++"), "-O2", "-std=c++20", "-Wall", "-Wextra", "-Werror", "-pthread",
                    "-o", program, "bench/milter_floor.cpp"], check=True)
    port = free_port()
    floor = subprocess.Popen([program, str(port)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for_port(port)
    return floor, None, port


FLOORS = {"event": ("bench/milter_event_floor.cpp", []), "libmilter": ("bench/milter_libmilter_floor.cpp", ["-lmilter"])}


def start_other_floor(kind):
    """A floor of FLOORS on a unix or inet socket ("event-unix", "libmilter-inet", ...); as start_milter."""
    design, socket = kind.split("-", 1)
    source, libraries = FLOORS[design]
    program = os.path.join(work, "milter_%s_floor" % design)
    if not os.path.exists(program):
        subprocess.run([os.environ.get("CXX", "g++"), "-O2", "-std=c++20", "-Wall", "-Wextra", "-Werror", "-pthread",
                        "-o", program, source] + libraries, check=True)
    if socket == "inet":
        port = free_port()
        name = "inet:%d" % port if design == "event" else "inet:%d@127.0.0.1" % port
        postfix_name = None
    else:
        port = None
        path = os.path.join(work, "%s.sock" % kind)
        name = postfix_name = "unix:" + path
    floor = subprocess.Popen([program, name], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             preexec_fn=lambda: os.umask(0o011))
    if port is not None:
        wait_for_port(port)
    else:
        while not os.path.exists(path) and floor.poll() is None:
            time.sleep(0.05)
    return floor, postfix_name, port


def start_milter(kind):
    """The milter on a socket of the kind; gives (process, Postfix's milter setting, inet port or None)."""
    if kind == "floor":
        return start_floor()
    if kind.split("-", 1)[0] in FLOORS:
        return start_other_floor(kind)
    spool = os.path.join(work, "spool-" + kind)
    scored_with = stores.get(kind, dictionary)
    if kind == "inet":
        port = free_port()
        name, postfix_name = "inet:%d@127.0.0.1" % port, None
    else:
        port = None
        path = os.path.join(work, "milter-%s.sock" % kind)
        name, postfix_name = "unix:" + path, "unix:" + path
    # umask 011: the postfix user may connect to the unix socket.
    milter = subprocess.Popen([os.environ["MILTER"], "-f", "-q", "-p", name, "-d", scored_with, "-s", spool],
                              env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              preexec_fn=lambda: os.umask(0o011))
    if port is not None:
        wait_for_port(port)
    else:
        while not os.path.exists(path) and milter.poll() is None:
            time.sleep(0.05)
    return milter, postfix_name, port


try:
    with contextlib.ExitStack() as stack:
        plain = stack.enter_context(PrivatePostfix(sink_backlog=200))
        probe(plain.smtp_port)
        plain.wait_until_idle(1)
        instances = {"none": plain}
        milters = {}
        for kind in sockets:
            loading = time.monotonic()
            milter, postfix_name, port = start_milter(kind)
            stack.callback(lambda m=milter: (m.terminate(), m.wait()))
            postfix = stack.enter_context(PrivatePostfix(
                milter_port=port, milter_socket=postfix_name, sink_backlog=200,
                extra={"milter_connect_timeout": "1800s", "milter_command_timeout": "1800s"}))
            # The milter answers once its dictionary is loaded; until then Postfix waits.
            probe(postfix.smtp_port)
            postfix.wait_until_idle(1)
            milters[kind] = (milter, time.monotonic() - loading, kib(milter.pid, "VmRSS"))
            instances[kind] = postfix
        rates = {kind: [] for kind in instances}
        print("messages: %d over %d sessions, %d bytes each, %d rounds" % (messages, sessions, length, rounds))
        for number in range(rounds):
            for kind, postfix in instances.items():
                rates[kind].append(run(postfix))
            print("round %d: " % (number + 1) + ", ".join("%s %.1f msg/s" % (kind if kind != "none" else
                                                                             "without milter", rates[kind][-1])
                                                         for kind in instances), flush=True)
        stamped = {}
        for kind in sockets:
            with open(instances[kind].dumped()[-1], "rb") as last:
                stamped[kind] = b"X-QV-Bayesian:" in last.read()
        plain_rate = statistics.median(rates["none"])
        print("median without milter: %.1f msg/s" % plain_rate)
        for kind in sockets:
            rate = statistics.median(rates[kind])
            ratios = [r / p for r, p in zip(rates[kind], rates["none"])]
            if kind == "floor":
                which = "the protocol-only milter (floor) on an inet socket"
            elif kind.split("-", 1)[0] in FLOORS:
                which = "the %s floor on a%s %s socket" % (
                    "event loop's" if kind.startswith("event") else "libmilter", "n" if kind.endswith("inet") else "",
                    kind.split("-", 1)[1])
            elif kind in stores:
                which = "the milter with the %s dictionary on a unix socket" % kind
            else:
                which = "the milter on a %s socket" % kind
            print("median with %s: %.1f msg/s%s; ratio %.3f (the milter costs %.1f%% of "
                  "the throughput; target at most 25%%); ratios of the rounds %s"
                  % (which, rate, "" if stamped[kind] else "  (NOT TAGGED)", rate / plain_rate,
                     100.0 * (1.0 - rate / plain_rate), " ".join("%.3f" % r for r in ratios)))
        for socket in ("unix", "inet"):
            event, libmilter = "event-" + socket, "libmilter-" + socket
            if event in rates and libmilter in rates:
                cost = {kind: 1.0 - statistics.median(rates[kind]) / plain_rate for kind in (event, libmilter)}
                if cost[libmilter] <= 0:
                    print("%s socket: libmilter's floor cost nothing measurable in this run; no comparison" % socket)
                    continue
                share = cost[event] / cost[libmilter]
                print("%s socket: the event loop's floor costs %.1f%%, libmilter's %.1f%%: %.2f of libmilter's "
                      "cost (%s two thirds)" % (socket, 100.0 * cost[event], 100.0 * cost[libmilter], share,
                                                "within" if share <= 2.0 / 3.0 else "NOT within"))
        for kind, (milter, load_seconds, rss_loaded) in milters.items():
            if kind == "floor" or kind.split("-", 1)[0] in FLOORS:
                continue
            print("milter (%s) with a %d-token dictionary: loaded in %.1f s, resident %.1f MiB, peak %.1f MiB"
                  % (kind, tokens, load_seconds, rss_loaded / 1024.0, kib(milter.pid, "VmHWM") / 1024.0))
finally:
    shutil.rmtree(work, ignore_errors=True)
PYTHON
