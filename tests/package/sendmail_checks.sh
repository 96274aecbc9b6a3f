#!/usr/bin/env bash
# Runs as root inside the throw-away Debian 12 after installed_checks.sh, when
# package_test.sh fetched Sendmail's packages beforehand (RURIZUVOD_SENDMAIL=1):
# replaces Postfix with Sendmail and follows the README's Sendmail recipe (the
# unit's drop-in, the INPUT_MAIL_FILTER line, the rebuild), then checks that
# mail arriving over SMTP is tagged.
set -euo pipefail
trap 'echo "package test FAILED at line $LINENO: $BASH_COMMAND" >&2' ERR
src=/srv/rurizuvod-src
debs=/srv/rurizuvod-debs
readme=$src/README.md
unit=rurizuvod-milter.service

# shellcheck source=check_helpers.sh
. "$src/tests/package/check_helpers.sh"

step "Sendmail in place of Postfix"
# Sendmail waits for its host name to resolve: give it one without a network.
grep -q "$(hostname)" /etc/hosts || echo "127.0.1.1 $(hostname).rurizuvod.test $(hostname)" >> /etc/hosts
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-download sendmail > /dev/null 2>&1 ||
  fail "Sendmail did not install"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$debs"/rurizuvod_*.deb "$debs"/librurizuvod-filter3_*.deb > /dev/null
runuser -u rurizuvod -- rurizuvod -c /var/lib/rurizuvod/dictionary.tab /srv/mail/spam /srv/mail/ham > /dev/null || true

step "README, Sendmail: the drop-in, sendmail.mc, the rebuild"
mkdir -p /etc/systemd/system/$unit.d
awk '/^### Sendmail/ {found = 1} found && /^```ini/ {inside = 1; next} inside && /^```/ {exit} inside {print}' \
  "$readme" > /etc/systemd/system/$unit.d/override.conf
grep -q 'unix:/run/rurizuvod/milter.sock' /etc/systemd/system/$unit.d/override.conf ||
  fail "no Sendmail drop-in found in the README"
systemctl daemon-reload
systemctl enable --now $unit 2> /dev/null
wait_for 30 "the milter's socket did not appear" test -S /run/rurizuvod/milter.sock
line=$(grep "^INPUT_MAIL_FILTER(\`rurizuvod'" "$readme")
[ -n "$line" ] || fail "no INPUT_MAIL_FILTER line in the README"
grep -qF "$line" "$src/doc/rurizuvod-milter.8" || fail "the man page's Sendmail line differs from the README's"
# Before the MAILER lines, as sendmail.mc wants its filters.
sed -i "/^MAILER_DEFINITIONS/i $line" /etc/mail/sendmail.mc
grep -qF "$line" /etc/mail/sendmail.mc || fail "sendmail.mc has no MAILER_DEFINITIONS line to put it before"
make -C /etc/mail > /dev/null 2>&1
systemctl restart sendmail
wait_for 60 "Sendmail does not answer on port 25" python3 -c "import socket; socket.create_connection(('127.0.0.1', 25), 1)"

python3 - << 'PY'
import smtplib
body = open('/srv/mail/spam/spam06.eml', 'rb').read().replace(b'\r\n', b'\n')
data = (b'X-Test-Id: sendmail\n' + body).replace(b'\n', b'\r\n')
with smtplib.SMTP('127.0.0.1', 25) as smtp:
    smtp.sendmail('sender@localhost', ['rzmail@localhost'], data)
PY
tags() {
  python3 - << 'PY'
import mailbox, sys
for message in mailbox.mbox('/var/mail/rzmail'):
    if message.get('X-Test-Id') == 'sendmail':
        print('\n'.join(v.strip() for v in message.get_all('X-QV-Bayesian', [])))
        sys.exit(0)
sys.exit(1)
PY
}
wait_for 60 "the message did not arrive through Sendmail" tags
values=$(tags)
[ "$(wc -l <<< "$values")" -eq 1 ] && python3 -c "import sys; sys.exit(not 90 <= float('$values') <= 100)" ||
  fail "the message through Sendmail carries '$values', expected one tag of 90 to 100"
step "Sendmail checks passed"
