"""A private Postfix instance on 127.0.0.1 for tests and benchmarks: its own
configuration and queue folders in a temporary folder, smtpd on a free port,
everything relayed to an smtp-sink that dumps each message into a folder, and
optionally one milter. Start and stop it with a `with` block."""

import os
import shutil
import socket
import subprocess
import tempfile
import time

# Services the instance needs, none chrooted; smtpd listens only on loopback.
MASTER_CF = """\
127.0.0.1:{smtp_port} inet n - n - - smtpd
pickup    unix  n - n 60 1 pickup
cleanup   unix  n - n -  0 cleanup
qmgr      unix  n - n 300 1 qmgr
rewrite   unix  - - n -  - trivial-rewrite
bounce    unix  - - n -  0 bounce
defer     unix  - - n -  0 bounce
trace     unix  - - n -  0 bounce
verify    unix  - - n -  1 verify
flush     unix  n - n 1000? 0 flush
proxymap  unix  - - n -  - proxymap
smtp      unix  - - n -  - smtp
relay     unix  - - n -  - smtp
showq     unix  n - n -  - showq
error     unix  - - n -  - error
retry     unix  - - n -  - error
discard   unix  - - n -  - discard
anvil     unix  - - n -  1 anvil
scache    unix  - - n -  1 scache
postlog   unix-dgram n - n - 1 postlogd
"""


def free_port():
    """A loopback TCP port nobody listens on right now."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for_port(port, seconds=20.0):
    """Waits until something accepts connections on 127.0.0.1:port."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def postfix_available():
    return os.geteuid() == 0 and shutil.which("postfix", path="/usr/sbin:/usr/bin") is not None


class PrivatePostfix:
    """Postfix plus its smtp-sink. The milter: `milter_socket` (Postfix's
    syntax, e.g. unix:/path) or a loopback `milter_port`; neither, no milter."""

    def __init__(self, milter_port=None, milter_socket=None, sink_backlog=100, extra=None):
        self.root = tempfile.mkdtemp(prefix="rurizuvod-postfix-")
        os.chmod(self.root, 0o755)  # the postfix user walks into it
        self.config = os.path.join(self.root, "etc")
        self.queue = os.path.join(self.root, "queue")
        self.data = os.path.join(self.root, "data")
        self.dumps = os.path.join(self.root, "dumps")
        self.maillog = os.path.join(self.root, "maillog")
        for folder in (self.config, self.queue, self.dumps):
            os.makedirs(folder)
        shutil.chown(self.dumps, "postfix", "postfix")
        self.smtp_port = free_port()
        self.sink_port = free_port()
        self.milter = milter_socket or (None if milter_port is None else "inet:127.0.0.1:%d" % milter_port)
        self.sink_backlog = sink_backlog
        self.extra = extra or {}
        self.sink = None
        self.started = False

    def settings(self):
        values = {
            "compatibility_level": "3.6",
            "config_directory": self.config,
            "queue_directory": self.queue,
            "data_directory": self.data,
            "mail_owner": "postfix",
            "setgid_group": "postdrop",
            "myhostname": "mx.rurizuvod.test",
            "mydomain": "rurizuvod.test",
            "mydestination": "",
            "relay_domains": "",
            "inet_interfaces": "loopback-only",
            "inet_protocols": "ipv4",
            "mynetworks": "127.0.0.0/8",
            "relayhost": "[127.0.0.1]:%d" % self.sink_port,
            "smtpd_relay_restrictions": "permit_mynetworks, reject",
            "smtp_line_length_limit": "0",
            "smtp_tls_security_level": "none",
            "smtpd_tls_security_level": "none",
            "local_recipient_maps": "",
            "alias_maps": "",
            "alias_database": "",
            "local_header_rewrite_clients": "",
            "smtputf8_enable": "no",
            "biff": "no",
            "maillog_file": self.maillog,
            "maillog_file_prefixes": self.root,
            "default_process_limit": "100",
            "smtpd_client_connection_count_limit": "0",
            "smtpd_client_connection_rate_limit": "0",
            "smtpd_client_message_rate_limit": "0",
            "queue_run_delay": "2s",
            "minimal_backoff_time": "2s",
            "maximal_backoff_time": "4s",
            "in_flow_delay": "0",
            "default_destination_concurrency_limit": "20",
        }
        if self.milter is not None:
            values.update({
                "smtpd_milters": self.milter,
                "milter_protocol": "6",
                "milter_default_action": "tempfail",
            })
        values.update(self.extra)
        return values

    def __enter__(self):
        with open(os.path.join(self.config, "main.cf"), "w") as main_cf:
            for key, value in self.settings().items():
                main_cf.write("%s = %s\n" % (key, value))
        with open(os.path.join(self.config, "master.cf"), "w") as master_cf:
            master_cf.write(MASTER_CF.format(smtp_port=self.smtp_port))
        self.sink = subprocess.Popen(
            ["/usr/sbin/smtp-sink", "-u", "postfix", "-d", os.path.join(self.dumps, "%M."),
             "127.0.0.1:%d" % self.sink_port, str(self.sink_backlog)],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started = subprocess.run(["/usr/sbin/postfix", "-c", self.config, "start"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
        self.started = started
        if not started or not wait_for_port(self.smtp_port) or not wait_for_port(self.sink_port):
            self.__exit__(None, None, None)  # stops whatever did start, the sink included
            raise RuntimeError("private Postfix did not come up")
        return self

    def __exit__(self, *unused):
        if self.started:
            subprocess.run(["/usr/sbin/postfix", "-c", self.config, "stop"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.started = False
        if self.sink is not None:
            self.sink.terminate()
            self.sink.wait()
            self.sink = None
        if os.environ.get("RURIZUVOD_KEEP_POSTFIX") is None:
            shutil.rmtree(self.root, ignore_errors=True)
        return False

    def dumped(self):
        """Paths of the messages the sink received so far."""
        return sorted(os.path.join(self.dumps, name) for name in os.listdir(self.dumps))

    def queued(self):
        """Messages still in the instance's queues (no postqueue: it refuses private folders)."""
        count = 0
        for name in ("incoming", "active", "deferred", "hold", "maildrop"):
            for _, _, files in os.walk(os.path.join(self.queue, name)):
                count += len(files)
        return count

    def wait_until_idle(self, expected_dumps, seconds=60.0):
        """Waits until the sink holds `expected_dumps` messages and the queue is empty."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if len(self.dumped()) >= expected_dumps and self.queued() == 0:
                return True
            time.sleep(0.1)
        return False
