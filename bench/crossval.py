#!/usr/bin/env python3
"""Five-fold cross-validation on the train split, and the held-out splits,
for one configuration of rurizuvod: the numbers a tokenizer change is judged
by before the test split is looked at.

The train split's spam and ham, each sorted by name, go to fold i mod 5; each
fold is scored by a dictionary trained on the other four, and the counts are
summed over the folds. The shift splits (bench/peers.sh) train on one period
and score another. Verdicts: SP >= 99 spam, < 45 good mail, between unsure;
"missed at 0 FP" puts the cut just above the highest-scoring good message of
each fold (or split) and counts the spam at or below it.

Usage: bench/crossval.py [--corpus DIR] [--tool PATH] [--combining N]
       [--tokenizer N] [--splits cv,public,shift,shiftback] [--keep DIR]
       [--jobs N]
The line printed per split: FP, missed, unsure spam / ham, missed at 0 FP.
"""
import argparse
import bisect
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

SCORE_LINE = re.compile(rb"^(\S+): +[XWRF]: ([0-9.]+)$", re.M)
REGISTRY_KEY = r"HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node\Quorvex\Quorvex\Agents\MTA\Filters\MTAFILTER"


def link_all(dest, files):
    os.makedirs(dest, exist_ok=True)
    for f in files:
        os.symlink(f, os.path.join(dest, os.path.basename(f)))


def listing(folder):
    return sorted(os.path.join(folder, n) for n in os.listdir(folder) if not n.startswith("."))


def splits_of(corpus, names, repeats, first):
    """name -> (train spam, train ham, test spam, test ham) file lists."""
    out = {}
    train_spam = listing(os.path.join(corpus, "train", "spam"))
    train_ham = listing(os.path.join(corpus, "train", "ham"))
    if "cv" in names:
        for r in range(first, first + repeats):
            # Repeat 0 deals the sorted names in turn; the others shuffle
            # them first, with the repeat's number as the seed.
            spam, ham = list(train_spam), list(train_ham)
            if r > 0:
                random.Random(r).shuffle(spam)
                random.Random(r).shuffle(ham)
            for k in range(5):
                out["cv%d.%d" % (r, k)] = (
                    [f for i, f in enumerate(spam) if i % 5 != k],
                    [f for i, f in enumerate(ham) if i % 5 != k],
                    [f for i, f in enumerate(spam) if i % 5 == k],
                    [f for i, f in enumerate(ham) if i % 5 == k],
                )
    if "public" in names:
        out["public"] = (train_spam, train_ham, listing(os.path.join(corpus, "test", "spam")),
                         listing(os.path.join(corpus, "test", "ham")))
    all_spam = listing(os.path.join(corpus, "all", "spam"))
    all_ham = listing(os.path.join(corpus, "all", "ham"))

    def origin(files, *prefixes):
        return [f for f in files if any(os.path.basename(f).startswith(p + "-") for p in prefixes)]

    for name, old, new in (("shift", "1", "2"), ("shiftback", "2", "1")):
        if name in names:
            out[name] = (origin(all_spam, "spam-" + old), origin(all_ham, "easy-ham-" + old),
                         origin(all_spam, "spam-" + new), origin(all_ham, "easy-ham-" + new, "hard-ham-1"))
    return out


def run_split(tool, env, work, folders, name, files, keep):
    d = os.path.join(folders, name)
    if not os.path.exists(os.path.join(d, ".complete")):
        shutil.rmtree(d, ignore_errors=True)
        for sub, fl in zip(("train/spam", "train/ham", "test/spam", "test/ham"), files):
            link_all(os.path.join(d, sub), fl)
        open(os.path.join(d, ".complete"), "w").close()
    dictionary = os.path.join(work, name + ".dict.txt")
    subprocess.run([tool, "-c", dictionary, d + "/train/spam", d + "/train/ham"], env=env,
                   stdout=subprocess.DEVNULL)
    scores = {}
    for side in ("spam", "ham"):
        out = subprocess.run([tool, "-v", dictionary, d + "/test/" + side], env=env,
                             stdout=subprocess.PIPE).stdout
        scores[side] = [(float(v), f.decode()) for f, v in SCORE_LINE.findall(out)]
    if keep:
        os.makedirs(keep, exist_ok=True)
        shutil.copyfile(dictionary, os.path.join(keep, name + ".dict"))
    return scores


def counts(scores, spam_cut, ham_cut):
    spam, ham = scores["spam"], scores["ham"]
    fp = sum(1 for v, _ in ham if v >= spam_cut)
    fn = sum(1 for v, _ in spam if v < ham_cut)
    us = sum(1 for v, _ in spam if ham_cut <= v < spam_cut)
    uh = sum(1 for v, _ in ham if ham_cut <= v < spam_cut)
    top = max((v for v, _ in ham), default=0.0)
    at0 = sum(1 for v, _ in spam if v <= top)
    # Spam and good messages in the wrong order, ties counting half: one
    # minus the area under the ROC curve, as pairs.
    hs = sorted(v for v, _ in ham)
    wrong = 0.0
    for v, _ in spam:
        below = bisect.bisect_left(hs, v)
        upto = bisect.bisect_right(hs, v)
        wrong += (len(hs) - upto) + 0.5 * (upto - below)
    return [fp, fn, us, uh, at0, len(ham), len(spam), wrong]


def main():
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser()
    ap.add_argument("--corpus", default=os.path.join(repo, "corpus"))
    ap.add_argument("--tool", default=os.path.join(repo, "build", "release", "rurizuvod"))
    ap.add_argument("--combining", type=int, default=1)
    ap.add_argument("--tokenizer", type=int, default=1)
    ap.add_argument("--headers", type=int, default=0)
    ap.add_argument("--splits", default="cv,shift,shiftback,public")
    ap.add_argument("--keep", help="folder for every message's score and each dictionary")
    ap.add_argument("--folders", help="folder that keeps the splits' folders of links between runs")
    ap.add_argument("--jobs", type=int, default=8)
    ap.add_argument("--repeats", type=int, default=1, help="cross-validations with other deals of the folds")
    ap.add_argument("--first-repeat", type=int, default=0, help="the seed of the first deal (0: in name order)")
    ap.add_argument("--setting", action="append", default=[], metavar="NAME=NUMBER",
                    help="another DWORD value of the filter key, e.g. \"Bayesian Minimum Token Count=1\"")
    ap.add_argument("--spam-cut", type=float, default=0.99)
    ap.add_argument("--ham-cut", type=float, default=0.45)
    args = ap.parse_args()

    names = args.splits.split(",")
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, RURIZUVOD_REGISTRY=os.path.join(work, "registry.reg"))
        with open(env["RURIZUVOD_REGISTRY"], "w", newline="") as reg:
            reg.write("REGEDIT4\r\n\r\n[%s]\r\n" % REGISTRY_KEY)
            reg.write('"Bayesian Combining Method"=dword:%08x\r\n' % args.combining)
            reg.write('"Bayesian Header Tokens"=dword:%08x\r\n' % args.headers)
            reg.write('"Bayesian Tokenizer"=dword:%08x\r\n' % args.tokenizer)
            for setting in args.setting:
                name, value = setting.rsplit("=", 1)
                reg.write('"%s"=dword:%08x\r\n' % (name, int(value)))
        jobs = splits_of(args.corpus, names, args.repeats, args.first_repeat)
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            folders = args.folders or os.path.join(work, "splits")
            futures = {n: pool.submit(run_split, args.tool, env, work, folders, n, f, args.keep)
                        for n, f in jobs.items()}
            results = {n: fu.result() for n, fu in futures.items()}

    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
        for n, scores in results.items():
            for side in ("spam", "ham"):
                with open(os.path.join(args.keep, "%s.%s" % (n, side)), "w") as out:
                    for v, f in scores[side]:
                        out.write("%.6f %s\n" % (v, f))

    rows = []
    if "cv" in names:
        total = [0] * 8
        for name in results:
            if name.startswith("cv"):
                total = [a + b for a, b in zip(total, counts(results[name], args.spam_cut, args.ham_cut))]
        rows.append(("cv", total))
    for n in ("shift", "shiftback", "public"):
        if n in results:
            rows.append((n, counts(results[n], args.spam_cut, args.ham_cut)))
    for n, (fp, fn, us, uh, at0, nh, ns, wrong) in rows:
        folds = 5 * args.repeats if n == "cv" else 1
        print("%-9s FP %3d / %d  missed %3d / %d  unsure %3d / %3d  missed at 0 FP %4d  1-AUC %.5f" %
              (n, fp, nh, fn, ns, us, uh, at0, wrong * folds / (nh * ns)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
