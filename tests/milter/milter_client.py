"""The MTA's side of the milter protocol (version 6), enough to hand one
message to a milter the way an MTA does, with any bytes in the envelope: what
Postfix would refuse, another MTA may pass on. By default no protocol step is
offered to be skipped or left unanswered, so every step waits for the
milter's reply; negotiate(offered_steps) offers more, and then the client
sends and waits as the milter chose."""

import socket
import struct

# Commands (MTA to milter).
OPTNEG, MACRO, CONNECT, HELO, MAIL, RCPT, DATA, HEADER, EOH, BODY, EOB, ABORT, QUIT = b"ODCHMRTLNBEAQ"
# Replies that end a step.
FINAL = set(b"cartd") | {ord("y")}
ALL_ACTIONS = 0x1FF
# Protocol steps, as an MTA offers them and the milter chooses: a step the
# milter skips is never sent; one it leaves unanswered is sent without waiting.
SKIPPED = {CONNECT: 0x1, HELO: 0x2, MAIL: 0x4, RCPT: 0x8, BODY: 0x10, HEADER: 0x20, EOH: 0x40, DATA: 0x200}
UNANSWERED = {HEADER: 0x80, CONNECT: 0x1000, HELO: 0x2000, MAIL: 0x4000, RCPT: 0x8000, DATA: 0x10000,
              EOH: 0x40000, BODY: 0x80000}
LEADING_SPACE = 0x100000
POSTFIX_STEPS = 0x1FFFFF  # what Postfix 3.7 offers


class MilterClient:
    def __init__(self, address, timeout=30.0):
        """address: ("127.0.0.1", port) or a unix socket path."""
        family = socket.AF_UNIX if isinstance(address, str) else socket.AF_INET
        self.sock = socket.socket(family, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        self.sock.connect(address)
        self.pending = b""
        self.steps = 0  # what the milter chose from the offered steps

    def close(self):
        try:
            self._send(QUIT, b"")
            self._flush()
        except OSError:
            pass
        self.sock.close()

    def _send(self, command, data):
        """Queues a command; it goes out with the next one that waits for a
        reply, in one write, as an MTA sends a step's macros with the step."""
        self.pending += struct.pack("!IB", len(data) + 1, command) + data

    def _flush(self):
        self.sock.sendall(self.pending)
        self.pending = b""

    def _read(self, size):
        data = b""
        while len(data) < size:
            chunk = self.sock.recv(size - len(data))
            if not chunk:
                raise ConnectionError("the milter closed the connection")
            data += chunk
        return data

    def _reply(self):
        self._flush()
        (length,) = struct.unpack("!I", self._read(4))
        packet = self._read(length)
        return packet[0], packet[1:]

    def _step(self, command, data):
        """Sends a command; gives (final reply code, [modifications before it]),
        or ("c", b"", []) for a step the milter skips or leaves unanswered."""
        if self.steps & SKIPPED.get(command, 0):
            return "c", b"", []
        self._send(command, data)
        if self.steps & UNANSWERED.get(command, 0):
            return "c", b"", []
        changes = []
        while True:
            code, data = self._reply()
            if code in FINAL:
                return chr(code), data, changes
            changes.append((chr(code), data))

    def negotiate(self, offered_steps=0):
        """Offers the protocol steps to skip or leave unanswered; gives the
        milter's choice."""
        self._send(OPTNEG, struct.pack("!III", 6, ALL_ACTIONS, offered_steps))
        code, data = self._reply()
        if code != ord("O"):
            raise ConnectionError("no option negotiation: %r" % chr(code))
        self.steps = struct.unpack("!III", data[:12])[2]
        self._step(CONNECT, b"client.test\0" + b"4" + struct.pack("!H", 25) + b"127.0.0.1\0")
        self._step(HELO, b"client.test\0")
        return self.steps

    def start_message(self, sender, recipients, headers, queue_id=b"TESTQ1"):
        """Hands over the envelope and the headers of a message, and no more."""
        self._send(MACRO, bytes([MAIL]) + b"i\0" + queue_id + b"\0")
        self._step(MAIL, sender + b"\0")
        for recipient in recipients:
            self._step(RCPT, recipient + b"\0")
        for name, value in headers:
            self._step(HEADER, name + b"\0" + value + b"\0")

    def message(self, sender, recipients, headers, body, queue_id=b"TESTQ1", authenticated=False):
        """Hands one message over; gives (final code, its data, modifications).
        sender and recipients are bytes as the MTA passes them ("<a@b>");
        authenticated sets the {auth_authen} macro as after SMTP AUTH."""
        macros = b"i\0" + queue_id + b"\0" + (b"{auth_authen}\0user\0" if authenticated else b"")
        self._send(MACRO, bytes([MAIL]) + macros)
        code, data, _ = self._step(MAIL, sender + b"\0")
        if code != "c":
            return code, data, []
        for recipient in recipients:
            code, data, _ = self._step(RCPT, recipient + b"\0")
            if code != "c":
                return code, data, []
        self._send(MACRO, bytes([DATA]) + b"i\0" + queue_id + b"\0")
        code, data, _ = self._step(DATA, b"")
        if code != "c":
            return code, data, []
        for name, value in headers:
            self._step(HEADER, name + b"\0" + value + b"\0")
        self._step(EOH, b"")
        for at in range(0, len(body), 65535):
            self._step(BODY, body[at:at + 65535])
        self._send(MACRO, bytes([EOB]) + b"i\0" + queue_id + b"\0")
        return self._step(EOB, b"")
