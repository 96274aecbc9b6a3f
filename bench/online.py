#!/usr/bin/env python3
"""The online learning loop, as a deployed filter lives it: every message of
a corpus in the order of its Date header, each filter starting from an empty
store, each message scored and then learned, in two regimes: learn every
message, or learn only the errors and the unsure ("train on error").

rurizuvod runs one `rurizuvod-pipe -t` and one `rurizuvod-learn` process per
message on an `lmdb:` store; bogofilter runs `-T` and then `-s` or `-n` on
its own store and gives its own S/U/H verdict. rurizuvod's verdict: SP at or
above the spam cut is spam, below the ham cut good mail, between unsure.
1-ROCA% is the area above the ROC curve of each filter's continuous score,
in percent (pairs of a spam and a good message in the wrong order, ties
counting half). A Date that does not parse takes the date of the message
before it in file-name order, so it stays beside its neighbours.

The filters and regimes are independent: they run side by side, one process
each (--jobs), so one run prints them all.

Usage: bench/online.py [--corpus DIR] [--bin DIR] [--filters rurizuvod,bogofilter]
       [--regimes every,errors] [--variant NAME:SETTING=N,SETTING=N ...]
       [--limit N] [--keep DIR] [--jobs N]
"""
import argparse
import concurrent.futures
import datetime
import email.utils
import os
import re
import subprocess
import sys
import tempfile
import time

from crossval import REGISTRY_KEY, counts

DATE = re.compile(rb"^Date:[ \t]*(.*(?:\r?\n[ \t].*)*)", re.M | re.I)
RECOMMENDED = {"Bayesian Combining Method": 1, "Bayesian Tokenizer": 1, "Bayesian Score Spread": 1}
FIRST = 500  # errors are counted in the first FIRST messages and in the rest


def date_of(path):
    with open(path, "rb") as f:
        head = f.read(65536)
    end = re.search(rb"\r?\n\r?\n", head)
    match = DATE.search(head[:end.start()] if end else head)
    if not match:
        return None
    try:
        when = email.utils.parsedate_to_datetime(match.group(1).decode("latin-1").strip())
    except (TypeError, ValueError, IndexError, OverflowError):
        return None
    if when is None:
        return None
    if when.tzinfo is None:
        when = when.replace(tzinfo=datetime.timezone.utc)
    return when


def messages_in_order(corpus, limit):
    """[(path, is_spam)] in Date order; an unparsable date follows the
    message before it in file-name order."""
    named = []
    for side in ("spam", "ham"):
        folder = os.path.join(corpus, "all", side)
        named += [(n, os.path.join(folder, n), side == "spam") for n in os.listdir(folder)
                  if not n.startswith(".")]
    named.sort()
    dated, last = [], datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)
    for number, (name, path, spam) in enumerate(named):
        when = date_of(path)
        if when is None:
            when = last
        last = when
        dated.append((when, number, path, spam))
    dated.sort()
    ordered = [(path, spam) for _, _, path, spam in dated]
    return ordered[:limit] if limit else ordered


def write_registry(path, settings):
    with open(path, "w", newline="") as reg:
        reg.write("REGEDIT4\r\n\r\n[%s]\r\n" % REGISTRY_KEY)
        for name, value in settings.items():
            reg.write('"%s"=dword:%08x\r\n' % (name, value))


class Rurizuvod:
    def __init__(self, bindir, work, settings, spam_cut, ham_cut):
        self.pipe = os.path.join(bindir, "rurizuvod-pipe")
        self.learner = os.path.join(bindir, "rurizuvod-learn")
        self.store = "lmdb:" + os.path.join(work, "store")
        self.env = dict(os.environ, RURIZUVOD_REGISTRY=os.path.join(work, "registry.reg"))
        write_registry(self.env["RURIZUVOD_REGISTRY"], settings)
        self.spam_cut, self.ham_cut = spam_cut, ham_cut

    def score(self, path):
        with open(path, "rb") as message:
            out = subprocess.run([self.pipe, "-d", self.store, "-t"], stdin=message, env=self.env,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        # No SP before the first message is learned (the store does not
        # exist yet): unsure.
        value = float(out) / 100.0 if out.strip() else 0.5
        verdict = "S" if value >= self.spam_cut else "H" if value < self.ham_cut else "U"
        return verdict, value

    def learn(self, path, spam):
        subprocess.run([self.learner, "-d", self.store, "--spam" if spam else "--ham", path], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Bogofilter:
    def __init__(self, work):
        self.store = os.path.join(work, "bogo")
        os.makedirs(self.store)

    def score(self, path):
        out = subprocess.run(["bogofilter", "-d", self.store, "-T", "-I", path], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL).stdout.split()
        if len(out) < 2:  # no word list before the first message is learned
            return "U", 0.5
        return out[0].decode(), float(out[1])

    def learn(self, path, spam):
        subprocess.run(["bogofilter", "-d", self.store, "-s" if spam else "-n", "-I", path],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def run_loop(job, messages, work, args):
    name, regime, settings = job
    os.makedirs(work)
    if name == "bogofilter":
        filt = Bogofilter(work)
    else:
        filt = Rurizuvod(args.bin, work, settings, args.spam_cut, args.ham_cut)
    scores = {"spam": [], "ham": []}
    fp = fn = us = uh = learned = early = 0
    start = time.monotonic()
    log = []
    for number, (path, spam) in enumerate(messages):
        verdict, value = filt.score(path)
        scores["spam" if spam else "ham"].append((value, path))
        wrong = verdict == ("H" if spam else "S")
        fp += wrong and not spam
        fn += wrong and spam
        us += verdict == "U" and spam
        uh += verdict == "U" and not spam
        early += wrong and number < FIRST
        log.append("%s %s %.6f %s" % ("spam" if spam else "ham", verdict, value, os.path.basename(path)))
        if regime == "every" or wrong or verdict == "U":
            filt.learn(path, spam)
            learned += 1
    elapsed = time.monotonic() - start
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
        with open(os.path.join(args.keep, "%s.%s.log" % (name, regime)), "w") as out:
            out.write("\n".join(log) + "\n")
    wrong_pairs = counts(scores, 1.0, 0.0)[7]
    area = 100.0 * wrong_pairs / max(1, len(scores["spam"]) * len(scores["ham"]))
    return dict(fp=fp, fn=fn, us=us, uh=uh, roca=area, early=early, late=fp + fn - early, learned=learned,
                ms=1000.0 * elapsed / max(1, len(messages)))


def main():
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--corpus", default=os.path.join(repo, "corpus"))
    ap.add_argument("--bin", default=os.path.join(repo, "build", "release"))
    ap.add_argument("--filters", default="rurizuvod,bogofilter")
    ap.add_argument("--regimes", default="every,errors")
    ap.add_argument("--variant", action="append", default=[], metavar="NAME:SETTING=N,...",
                    help="another rurizuvod row: the recommended settings with these DWORD values on top")
    ap.add_argument("--limit", type=int, default=0, help="only the first N messages in Date order")
    ap.add_argument("--keep", help="folder for every message's verdict and score, per filter and regime")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--spam-cut", type=float, default=0.99)
    ap.add_argument("--ham-cut", type=float, default=0.45)
    args = ap.parse_args()

    filters = []
    for name in filter(None, args.filters.split(",")):
        filters.append((name, dict(RECOMMENDED)))
    for variant in args.variant:
        name, _, values = variant.partition(":")
        settings = dict(RECOMMENDED)
        for item in filter(None, values.split(",")):
            key, value = item.rsplit("=", 1)
            settings[key] = int(value)
        filters.append((name, settings))
    jobs = [(name, regime, settings) for name, settings in filters for regime in args.regimes.split(",")]

    messages = messages_in_order(args.corpus, args.limit)
    spam = sum(1 for _, s in messages if s)
    print("%d messages in Date order (%d spam, %d good); spam at SP >= %g, good below %g" %
          (len(messages), spam, len(messages) - spam, 100 * args.spam_cut, 100 * args.ham_cut), flush=True)
    with tempfile.TemporaryDirectory() as work:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            futures = [pool.submit(run_loop, job, messages, os.path.join(work, "%d" % i), args)
                       for i, job in enumerate(jobs)]
            results = [f.result() for f in futures]

    print("| filter | learns | FP | FN | unsure (spam/ham) | 1-ROCA%% | errors first %d / rest | learned | ms/msg |"
          % FIRST)
    print("|---|---|---|---|---|---|---|---|---|")
    for (name, regime, _), r in zip(jobs, results):
        print("| %s | %s | %d | %d | %d / %d | %.3f | %d / %d | %d | %.1f |" %
              (name, "every message" if regime == "every" else "errors and unsure only", r["fp"], r["fn"],
               r["us"], r["uh"], r["roca"], r["early"], r["late"], r["learned"], r["ms"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
