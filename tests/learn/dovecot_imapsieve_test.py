#!/usr/bin/env python3
"""The README's train-on-error recipe for Dovecot, followed for real: a
private Dovecot on 127.0.0.1 (its own configuration, folders and port) gets
the README's IMAPSieve settings and the Sieve scripts and pipe programs the
package ships (packaging/dovecot), with the
paths moved into a temporary folder; a message moved into Junk over IMAP is
learned as spam, moved back out it is moved to the ham side, and moved into
the trash it teaches nothing.

usage: dovecot_imapsieve_test.py RURIZUVOD RURIZUVOD_LEARN RURIZUVOD_DICT SOURCE_DIR [sanitized]
("sanitized": the programs are built with a sanitizer, whose shadow memory
does not fit Dovecot's address-space limit, which is then lifted.)
Exits 77 (skipped) when not run as root or Dovecot with its Sieve plugin is
not installed (Debian: dovecot-imapd, dovecot-sieve)."""

import imaplib
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def readme_block(readme, caption):
    """The first fenced block after the line that holds `caption`."""
    at = readme.index(caption)
    start = readme.index("```", at)
    start = readme.index("\n", start) + 1
    return readme[start:readme.index("```", start)]


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def totals(dict_tool, store):
    out = subprocess.run([dict_tool, "stats", store], stdout=subprocess.PIPE, check=True).stdout.decode()
    return (int(re.search(r"spam messages: (\d+)", out).group(1)), int(re.search(r"ham messages: (\d+)", out).group(1)))


def main():
    if len(sys.argv) not in (5, 6):
        print(__doc__)
        return 2
    sanitized = sys.argv[5:] == ["sanitized"]
    if os.geteuid() != 0 or not shutil.which("dovecot", path="/usr/sbin:/usr/bin") or \
            not os.path.exists("/usr/lib/dovecot/modules/lib95_imap_sieve_plugin.so"):
        print("skipped: needs root and Dovecot with its Sieve plugin")
        return 77
    cli, learn, dict_tool, source = sys.argv[1:5]
    with open(os.path.join(source, "README.md")) as f:
        readme = f.read()
    work = tempfile.mkdtemp(prefix="rurizuvod-dovecot-")
    os.chmod(work, 0o755)
    store = "lmdb:" + os.path.join(work, "store")
    moves = [("/etc/dovecot/sieve", os.path.join(work, "sieve")),
             ("/usr/lib/rurizuvod/sieve-pipe", os.path.join(work, "pipe-bin")),
             ("lmdb:/var/lib/rurizuvod/dictionary", store),
             ("@CMAKE_INSTALL_FULL_BINDIR@/rurizuvod-learn", learn),
             ("mail_access_groups = rurizuvod", "mail_access_groups = nogroup")]

    def moved(text):
        for old, new in moves:
            text = text.replace(old, new)
        return text

    master = None
    try:
        for folder in ("run", "state", "home", "sieve", "pipe-bin"):
            os.makedirs(os.path.join(work, folder))
        shutil.chown(os.path.join(work, "home"), "nobody", "nogroup")
        subprocess.run([cli, "-c", store, os.path.join(source, "examples", "spam"),
                        os.path.join(source, "examples", "ham")], stdout=subprocess.DEVNULL)
        for name in ("data.mdb", "lock.mdb"):
            shutil.chown(os.path.join(work, "store", name), "nobody", "nogroup")
        shutil.chown(os.path.join(work, "store"), "nobody", "nogroup")
        before = totals(dict_tool, store)

        # The scripts and programs the package ships, where the README puts them.
        shipped = os.path.join(source, "packaging", "dovecot")
        for side in ("spam", "ham"):
            check("cp /usr/share/rurizuvod/dovecot/rurizuvod-%s.sieve" % side in readme or
                  "/usr/share/rurizuvod/dovecot/rurizuvod-%s.sieve /etc/dovecot/sieve/" % side in readme,
                  "the README copies the shipped %s script into /etc/dovecot/sieve" % side)
            shutil.copy(os.path.join(shipped, "rurizuvod-%s.sieve" % side), os.path.join(work, "sieve"))
            with open(os.path.join(shipped, "rurizuvod-learn-%s.in" % side)) as f:
                program = moved(f.read())
            path = os.path.join(work, "pipe-bin", "rurizuvod-learn-" + side)
            with open(path, "w") as f:
                f.write(program)
            os.chmod(path, 0o755)
        port = free_port()
        config = os.path.join(work, "dovecot.conf")
        with open(config, "w") as f:
            f.write("""base_dir = {w}/run
state_dir = {w}/state
log_path = {w}/dovecot.log
protocols = imap
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain
default_internal_user = nobody
default_login_user = nobody
default_internal_group = nogroup
first_valid_uid = 1
passdb {{
  driver = static
  args = password=secret
}}
userdb {{
  driver = static
  args = uid=nobody gid=nogroup home={w}/home/%u
}}
mail_location = maildir:~/Maildir
namespace inbox {{
  inbox = yes
  mailbox Junk {{
    auto = create
    special_use = \\Junk
  }}
  mailbox Trash {{
    auto = create
    special_use = \\Trash
  }}
}}
service imap-login {{
  inet_listener imap {{
    address = 127.0.0.1
    port = {port}
  }}
  inet_listener imaps {{
    port = 0
  }}
}}
service pop3-login {{
  inet_listener pop3 {{
    port = 0
  }}
}}
""".format(w=work, port=port))
            if sanitized:
                f.write("service imap {\n  vsz_limit = 0\n}\n")
            f.write(moved(readme_block(readme, "`/etc/dovecot/conf.d/95-rurizuvod.conf`")))
        for side in ("spam", "ham"):
            compiled = subprocess.run(["sievec", "-c", config, os.path.join(work, "sieve", "rurizuvod-%s.sieve" % side)])
            check(compiled.returncode == 0, "sievec compiles the README's %s script" % side)
        master = subprocess.Popen(["dovecot", "-F", "-c", config])
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", port), 1).close()
                break
            except OSError:
                time.sleep(0.1)
        with open(os.path.join(source, "examples", "ham", "ham29.eml"), "rb") as f:
            message = f.read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")

        def move(source_folder, target):
            client = imaplib.IMAP4("127.0.0.1", port)
            client.login("user", "secret")
            client.select(source_folder)
            answer = client._simple_command("MOVE", "1:*", target)
            client.logout()
            return answer[0] == "OK"

        client = imaplib.IMAP4("127.0.0.1", port)
        client.login("user", "secret")
        check(client.append("INBOX", None, None, message)[0] == "OK", "a message is appended to INBOX")
        client.logout()
        check(move("INBOX", "Junk"), "moved into Junk")
        # The message is one -c trained as ham above: it is moved, never
        # counted a second time.
        spam = (before[0] + 1, before[1] - 1)
        check(totals(dict_tool, store) == spam, "moving it into Junk moves it from ham to spam (%s)" % (totals(dict_tool, store),))
        check(move("Junk", "INBOX"), "moved out of Junk")
        ham = before
        check(totals(dict_tool, store) == ham, "moving it out of Junk moves it back to ham (%s)" % (totals(dict_tool, store),))
        check(move("INBOX", "Trash"), "moved into the trash")
        check(totals(dict_tool, store) == ham, "moving it into the trash changes nothing")
        client = imaplib.IMAP4("127.0.0.1", port)
        client.login("user", "secret")
        check(client.append("Junk", None, None, message)[0] == "OK", "the same message put into Junk again")
        client.logout()
        check(totals(dict_tool, store) == spam, "it moves back to spam, counted once")
        with open(os.path.join(work, "dovecot.log"), errors="replace") as f:
            log = f.read()
        check(" Error: " not in log, "Dovecot logged no error: %s" % "\n".join(
            line for line in log.splitlines() if " Error: " in line)[:2000])
    finally:
        if master is not None:
            master.send_signal(signal.SIGTERM)
            try:
                master.wait(timeout=30)
            except subprocess.TimeoutExpired:
                master.kill()
                master.wait()
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
