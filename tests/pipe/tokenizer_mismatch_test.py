#!/usr/bin/env python3
"""A store that recorded its tokenizer is scored with that tokenizer whatever
the settings say, and a setting that disagrees gets one warning line in the
mail log; merging more mail into it learns it with that tokenizer too:
through the real rurizuvod, rurizuvod-pipe and rurizuvod-dict on lmdb: stores, with syslog caught on a private /dev/log (needs root and
unshare; skipped otherwise).

Usage: tokenizer_mismatch_test.py RURIZUVOD PIPE DICT SOURCE_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(sys.argv[4], "tests", "milter"))
from syslog_capture import SEVERITY, SyslogCapture  # noqa: E402

KEY = r"HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node\Quorvex\Quorvex\Agents\MTA\Filters\MTAFILTER"
SPAM = "From: offers@deals.example\nSubject: cheap pills\n\ncheap pills discount offer click viagra now\n"
HAM = "From: alice@example.org\nSubject: meeting notes\n\nthe meeting notes for tuesday agenda attached\n"
PROBE = "From: someone@example.net\nSubject: pills offer\n\ncheap discount pills and the meeting agenda\n"


def registry(path, tokenizer):
    with open(path, "w", newline="") as reg:
        reg.write("REGEDIT4\r\n\r\n[%s]\r\n" % KEY)
        reg.write('"Bayesian Combining Method"=dword:00000001\r\n')
        reg.write('"Bayesian Tokenizer"=dword:%08x\r\n' % tokenizer)


def timeless(printed):
    """The printed lines but the load's time, which varies from run to run."""
    return [line for line in printed.splitlines() if not line.startswith(b"Time Taken:")]


def main():
    rurizuvod, pipe, dicttool = sys.argv[1:4]
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        print("needs root and unshare")
        return 77
    work = tempfile.mkdtemp(prefix="rurizuvod-mismatch-")
    capture = SyslogCapture()
    failures = []
    try:
        for side, text in (("spam", SPAM), ("ham", HAM)):
            os.makedirs(os.path.join(work, side))
            for n in range(3):
                with open(os.path.join(work, side, "%d.eml" % n), "w") as f:
                    f.write(text.replace("now", "now%d" % n))
        probe = os.path.join(work, "probe.eml")
        with open(probe, "w") as f:
            f.write(PROBE)
        store = "lmdb:" + os.path.join(work, "store")
        trained, other = os.path.join(work, "trained.reg"), os.path.join(work, "other.reg")
        registry(trained, 1)
        registry(other, 0)
        subprocess.run([rurizuvod, "-c", store, os.path.join(work, "spam"), os.path.join(work, "ham")],
                       env=dict(os.environ, RURIZUVOD_REGISTRY=trained), stdout=subprocess.DEVNULL)

        def run(argv, reg, **kw):
            env = capture.environment(dict(os.environ, RURIZUVOD_REGISTRY=reg))
            return subprocess.run(capture.command(argv), env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  **kw)

        def warnings():
            return [text for severity, text in capture.take()
                    if severity == SEVERITY["warning"] and "Bayesian Tokenizer" in text]

        def score(reg):
            with open(probe, "rb") as message:
                return run([pipe, "-t", "-d", store], reg, stdin=message)

        agreed = score(trained)
        said = warnings()
        if said:
            failures.append("settings that agree: no warning expected, got %r" % said)
        for name, argv in (("pipe", None), ("rurizuvod -s", [rurizuvod, "-s", store, probe])):
            got = score(other) if argv is None else run(argv, other)
            said = warnings()
            if argv is None and got.stdout != agreed.stdout:
                failures.append("pipe: scored %r with other settings, %r as trained" % (got.stdout, agreed.stdout))
            if argv is not None:
                same = run(argv, trained)
                capture.take()
                if timeless(got.stdout) != timeless(same.stdout) or got.stderr or same.stderr:
                    failures.append("rurizuvod -s: printed %r with other settings, %r as trained, errors %r" %
                                    (got.stdout, same.stdout, got.stderr))
            if len(said) != 1 or "trained with \"Bayesian Tokenizer\" 1, the settings say 0" not in said[0]:
                failures.append("%s: one warning line expected, got %r" % (name, said))

        # The same merge into two copies, under the settings it was trained
        # with and under others, gives the same store.
        dumps = []
        for name, reg in (("as trained", trained), ("other", other)):
            copy = "lmdb:" + os.path.join(work, "merged-" + name.replace(" ", "-"))
            subprocess.run([dicttool, "copy", store, copy], stdout=subprocess.DEVNULL, check=True)
            run([rurizuvod, "-m", copy, os.path.join(work, "ham"), os.path.join(work, "spam")], reg)
            dumps.append(subprocess.run([dicttool, "dump", copy], stdout=subprocess.PIPE, check=True).stdout)
        capture.take()
        if dumps[0] != dumps[1]:
            failures.append("a merge under other settings learned with another tokenizer")
    finally:
        capture.close()
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
