#!/usr/bin/env bash
# Runs as root inside the throw-away Debian 12 that tests/package/package_test.sh
# boots (systemd as PID 1, loopback-only network, the tree at
# /srv/rurizuvod-src, the packages at /srv/rurizuvod-debs). Installs the
# packages, follows the README's recipes as they are written (stock Postfix,
# procmail, the milter's unit), checks the folders' owners and modes, the
# unit's sandbox, an http dictionary through that sandbox, restart on
# upgrade, the message for a missing libcurl, and what purge removes.
set -euo pipefail
# (grep -q in a pipe would end it early and fail it under pipefail: the
# pipes below read their whole input with grep ... > /dev/null.)
src=/srv/rurizuvod-src
debs=/srv/rurizuvod-debs
readme=$src/README.md
unit=rurizuvod-milter.service
mailbox=/var/mail/rzmail

trap 'echo "package test FAILED at line $LINENO: $BASH_COMMAND" >&2' ERR

# shellcheck source=check_helpers.sh
. "$src/tests/package/check_helpers.sh"

expect_mode() {
  local path=$1 want=$2 got
  got=$(stat -c '%a %U %G' "$path") || fail "$path is missing"
  [ "$got" = "$want" ] || fail "$path is '$got', expected '$want'"
}

# The fenced block that follows the README line starting with $1.
readme_block() {
  awk -v start="$1" 'index($0, start) == 1 {found = 1; next}
    found && /^```/ {if (inside) exit; inside = 1; next}
    inside {print}' "$readme"
}

# send_smtp FILE ID [ADDRESS]: submits FILE over SMTP to ADDRESS (default
# rzmail@localhost), with an X-Test-Id header.
send_smtp() {
  python3 - "$1" "$2" "${3:-rzmail@localhost}" << 'PY'
import smtplib, sys
body = open(sys.argv[1], 'rb').read().replace(b'\r\n', b'\n')
data = (b'X-Test-Id: ' + sys.argv[2].encode() + b'\n' + body).replace(b'\n', b'\r\n')
with smtplib.SMTP('127.0.0.1', 25) as smtp:
    smtp.sendmail('sender@example.org', [sys.argv[3]], data)
PY
}

# total SIDE STORE: the spam or ham messages a dictionary counts.
total() { rurizuvod-dict stats "$2" | sed -n "s/^$1 messages: //p"; }

# total_above SIDE STORE N: whether that total is above N now.
total_above() { [ "$(total "$1" "$2")" -gt "$3" ]; }

# send_local FILE ID: the same through sendmail(1), Postfix's local submission.
send_local() {
  { printf 'X-Test-Id: %s\n' "$2"; tr -d '\r' < "$1"; } | /usr/sbin/sendmail -f sender@example.org rzmail@localhost
}

# tags MBOX ID: the X-QV-Bayesian values of the message with that X-Test-Id,
# one per line; fails while there is no such message.
tags() {
  python3 - "$1" "$2" << 'PY'
import mailbox, sys
for message in mailbox.mbox(sys.argv[1]) if not sys.argv[1].endswith('/') else mailbox.Maildir(sys.argv[1], create=False):
    if message.get('X-Test-Id') == sys.argv[2]:
        for value in message.get_all('X-QV-Bayesian', []):
            print(value.strip())
        sys.exit(0)
sys.exit(1)
PY
}

# expect_tag MBOX ID LOW HIGH: the message arrives with exactly one tag in [LOW, HIGH].
expect_tag() {
  wait_for 30 "message $2 did not arrive in $1" tags "$1" "$2"
  local values
  values=$(tags "$1" "$2")
  [ "$(wc -l <<< "$values")" -eq 1 ] && [ -n "$values" ] || fail "message $2 carries '$values', expected one X-QV-Bayesian"
  python3 -c "import sys; sys.exit(not ($3 <= float('$values') <= $4))" ||
    fail "message $2 tagged $values, expected $3 to $4"
}

step "a clean start"
# A package installed on the host is in this copy too: purge it here.
for package in rurizuvod librurizuvod-filter-dev librurizuvod-filter3; do
  if dpkg-query -W -f='${Status}' "$package" 2> /dev/null | grep 'ok installed' > /dev/null; then
    apt-get purge -y -qq "$package" > /dev/null
  fi
done
rm -rf /var/lib/rurizuvod /var/spool/rurizuvod /var/spool/postfix/rurizuvod
# So is a build installed by hand under /usr/local, whose unit would shadow the package's.
rm -f /usr/local/bin/rurizuvod /usr/local/bin/rurizuvod-pipe /usr/local/sbin/rurizuvod-milter \
  /usr/local/lib/systemd/system/rurizuvod-milter.service /usr/local/lib/librurizuvod_filter.so* \
  /usr/local/lib/*/librurizuvod_filter.so*
systemctl daemon-reload
# This machine's image forbids maintainer scripts to start services (as
# container images do); a fresh Debian has no such policy.
rm -f /usr/sbin/policy-rc.d
mkdir -p /srv/mail
cp -r "$src/examples/spam" "$src/examples/ham" /srv/mail/
chmod -R a+rX /srv/mail

step "Postfix as a fresh Debian 12 configures it (Local only)"
systemctl stop postfix > /dev/null 2>&1 || true
rm -f /etc/postfix/main.cf /etc/postfix/master.cf
echo "postfix postfix/main_mailer_type select Local only" | debconf-set-selections
echo "postfix postfix/mailname string rurizuvod.test" | debconf-set-selections
DEBIAN_FRONTEND=noninteractive dpkg-reconfigure -f noninteractive postfix > /dev/null 2>&1
[ "$(postconf -h queue_directory)" = /var/spool/postfix ] || fail "unexpected queue_directory"
for service in smtp cleanup; do
  postconf -M "$service/$( [ $service = smtp ] && echo inet || echo unix)" | awk '{exit $5 != "y"}' ||
    fail "the stock master.cf does not chroot $service"
done
postconf -h mailbox_command | grep procmail > /dev/null || fail "the stock main.cf does not deliver through procmail"
systemctl restart postfix
wait_for 30 "Postfix does not answer on port 25" python3 -c "import socket; socket.create_connection(('127.0.0.1', 25), 1)"
adduser --disabled-password --gecos '' --quiet rzmail

step "install (apt-get, as the README says)"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$debs"/rurizuvod_*.deb \
  "$debs"/librurizuvod-filter3_*.deb "$debs"/librurizuvod-filter-dev_*.deb > /dev/null
[ "$(systemctl is-enabled $unit)" = disabled ] || fail "a first install enabled the unit"
! systemctl -q is-active $unit || fail "a first install started the unit"
expect_mode /var/lib/rurizuvod "750 rurizuvod rurizuvod"
expect_mode /var/spool/rurizuvod "700 rurizuvod rurizuvod"
expect_mode /var/spool/postfix/rurizuvod "2750 rurizuvod postfix"
dpkg-query -W -f='${Recommends}' rurizuvod | grep -w libcurl4 > /dev/null || fail "rurizuvod does not recommend libcurl4"

step "the installed programs, the unit, the library"
usage=$(/usr/bin/rurizuvod || true) # its exit status is always 1
grep -q '^Usage: rurizuvod' <<< "$usage" || fail "rurizuvod prints no usage"
/usr/bin/rurizuvod-pipe -h | grep '^Usage: rurizuvod-pipe' > /dev/null || fail "rurizuvod-pipe prints no usage"
/usr/sbin/rurizuvod-milter -h > /dev/null || fail "rurizuvod-milter -h"
/usr/bin/rurizuvod-learn -h | grep '^usage: rurizuvod-learn' > /dev/null || fail "rurizuvod-learn prints no usage"
/usr/bin/rurizuvod-dict -h | grep '^usage:' > /dev/null || fail "rurizuvod-dict prints no usage"
for page in rurizuvod-learn rurizuvod-dict; do
  [ -f /usr/share/man/man1/$page.1.gz ] || fail "no man page $page(1)"
done
systemd-analyze verify /lib/systemd/system/$unit
exposure=$(systemd-analyze security $unit | sed -n 's/.*Overall exposure level for .*: \([0-9.]*\).*/\1/p')
step "systemd-analyze security $unit: $exposure"
python3 -c "import sys; sys.exit(not float('$exposure') <= 2.0)" ||
  fail "exposure $exposure is above 2.0: $(systemd-analyze security $unit 2>&1 | grep -v '✓')"
cat > /tmp/host.c << 'C'
#include <rurizuvod/filter.h>
int main(void) {
  void (*volatile destroy)(void*) = FilterDestroyMutex; /* a real reference, kept by --as-needed */
  destroy(FilterCreateMutex(0));
  return 0;
}
C
# shellcheck disable=SC2046 # pkg-config's words are meant to split
cc /tmp/host.c $(pkg-config --cflags --libs rurizuvod-filter) -o /tmp/host
/tmp/host
readelf -d /tmp/host | grep 'NEEDED.*\[librurizuvod_filter\.so\.3\]' > /dev/null || fail "a host links no librurizuvod_filter.so.3"

step "README, Postfix in five minutes, step 1: train as the rurizuvod user"
runuser -u rurizuvod -- rurizuvod -c /var/lib/rurizuvod/dictionary.tab /srv/mail/spam /srv/mail/ham | grep -v '^Element: ' > /dev/null || true # exit status 1 always
[ -s /var/lib/rurizuvod/dictionary.tab ] || fail "no dictionary"

step "an lmdb: store: copied from the text form, learned into, read by a member of the group"
runuser -u rurizuvod -- rurizuvod-dict copy /var/lib/rurizuvod/dictionary.tab lmdb:/var/lib/rurizuvod/store > /dev/null ||
  fail "rurizuvod-dict copy into lmdb:"
[ "$(rurizuvod-dict dump lmdb:/var/lib/rurizuvod/store | md5sum)" = "$(rurizuvod-dict dump /var/lib/rurizuvod/dictionary.tab | md5sum)" ] ||
  fail "the lmdb: copy dumps otherwise than the text form"
runuser -u rurizuvod -- rurizuvod-learn -d lmdb:/var/lib/rurizuvod/store --spam /srv/mail/spam/spam01.eml > /dev/null
status=0
runuser -u rurizuvod -- rurizuvod-learn -d lmdb:/var/lib/rurizuvod/store --spam /srv/mail/spam/spam01.eml > /dev/null || status=$?
[ $status = 1 ] || fail "learning one message twice did not exit 1 (exit $status)"

step "README, the pipe filter: a user in the group rurizuvod, the procmail recipe, Postfix's local delivery"
adduser --quiet rzmail rurizuvod
readme_block 'procmail (`~/.procmailrc`):' > /home/rzmail/.procmailrc
grep -q rurizuvod-pipe /home/rzmail/.procmailrc || fail "no procmail recipe found in the README"
chown rzmail:rzmail /home/rzmail/.procmailrc
send_smtp /srv/mail/spam/spam01.eml procmail-spam
send_smtp /srv/mail/ham/ham01.eml procmail-ham
expect_tag /home/rzmail/spam/ procmail-spam 99 100
expect_tag $mailbox procmail-ham 0 10
rm /home/rzmail/.procmailrc
# The group reads the dictionary and may change nothing there.
runuser -u rzmail -- test -r /var/lib/rurizuvod/dictionary.tab || fail "rzmail cannot read the dictionary"
! runuser -u rzmail -- test -w /var/lib/rurizuvod/dictionary.tab || fail "rzmail may write the dictionary"
# An lmdb: store: the group scores from it and cannot learn into it.
sp=$(runuser -u rzmail -- rurizuvod-pipe -t -d lmdb:/var/lib/rurizuvod/store < /srv/mail/spam/spam01.eml) ||
  fail "rzmail cannot score from the lmdb: store"
python3 -c "import sys; sys.exit(not 90 <= float('$sp') <= 100)" || fail "the lmdb: store scores spam01 at $sp"
status=0
runuser -u rzmail -- rurizuvod-learn -d lmdb:/var/lib/rurizuvod/store --ham /srv/mail/ham/ham01.eml > /dev/null 2>&1 || status=$?
[ $status = 3 ] || fail "rzmail could learn into the lmdb: store (exit $status)"

step "README, Postfix in five minutes, steps 2 and 3: the milter's unit and main.cf"
systemctl enable --now rurizuvod-milter 2> /dev/null
wait_for 30 "the milter's socket did not appear" test -S /var/spool/postfix/rurizuvod/milter.sock
expect_mode /var/spool/postfix/rurizuvod/milter.sock "770 rurizuvod postfix"
sed -n -E 's/^ *((smtpd_milters|non_smtpd_milters|milter_default_action) = .*)/\1/p' "$readme" >> /etc/postfix/main.cf
[ "$(grep -cE '^(smtpd_milters|non_smtpd_milters|milter_default_action) = ' /etc/postfix/main.cf)" -eq 3 ] ||
  fail "the README does not give the three main.cf lines"
grep -qF 'smtpd_milters = unix:rurizuvod/milter.sock' "$src/doc/rurizuvod-milter.8" ||
  fail "the man page's Postfix example differs from the README's"
systemctl reload postfix
send_smtp /srv/mail/spam/spam02.eml milter-smtp
send_local /srv/mail/ham/ham02.eml milter-local
expect_tag $mailbox milter-smtp 90 100
expect_tag $mailbox milter-local 0 10

step "the milter in its sandbox"
pid=$(systemctl show -p MainPID --value $unit)
status=/proc/$pid/status
grep -q '^NoNewPrivs:[[:space:]]*1$' "$status" || fail "the milter may gain privileges"
grep -q '^Seccomp:[[:space:]]*2$' "$status" || fail "the milter runs without a system call filter"
grep -q '^CapBnd:[[:space:]]*0*$' "$status" || fail "the milter keeps capabilities"
[ "$(stat -c %U "/proc/$pid")" = rurizuvod ] || fail "the milter does not run as rurizuvod"
# What it wrote under UMask=0027: the group reads, only the user writes.
expect_mode /var/lib/rurizuvod/registry.reg "640 rurizuvod rurizuvod"
! runuser -u rzmail -- test -w /var/lib/rurizuvod/registry.reg || fail "rzmail may write the registry store"
journalctl -q --no-pager -u $unit | grep 'listening on unix:/var/spool/postfix/rurizuvod/milter.sock' > /dev/null ||
  fail "the milter's start is not in the journal (syslog)"

step "an http dictionary through the sandbox (README, several mail hosts)"
mkdir -p /srv/www/rurizuvod
RURIZUVOD_REGISTRY=/srv/www/registry.reg rurizuvod -c /srv/www/rurizuvod/dictionary.xml /srv/mail/spam /srv/mail/ham > /dev/null || true
python3 -m http.server -d /srv/www --bind 127.0.0.1 8080 > /dev/null 2>&1 &
web=$!
trap 'kill $web 2> /dev/null || true' EXIT
wait_for 30 "the web server does not answer" python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:8080/rurizuvod/dictionary.xml')"
mkdir -p /etc/systemd/system/$unit.d
awk '/^# systemctl edit rurizuvod-milter, then/ {found = 1; next} found && /^```/ {exit} found {print}' "$readme" |
  sed 's|https://dict.example.org/|http://127.0.0.1:8080/|' > /etc/systemd/system/$unit.d/override.conf
grep -q 'http://127.0.0.1:8080/rurizuvod/dictionary.xml' /etc/systemd/system/$unit.d/override.conf ||
  fail "no drop-in for an http dictionary found in the README"
systemctl daemon-reload
systemctl restart $unit
wait_for 30 "the milter's socket did not come back" test -S /var/spool/postfix/rurizuvod/milter.sock
send_smtp /srv/mail/spam/spam03.eml milter-http
expect_tag $mailbox milter-http 90 100
rm -r /etc/systemd/system/$unit.d
systemctl daemon-reload

step "README, one live dictionary: the lmdb: milter drop-in"
runuser -u rurizuvod -- rurizuvod-dict copy /var/lib/rurizuvod/dictionary.tab lmdb:/var/lib/rurizuvod/dictionary > /dev/null
mkdir -p /etc/systemd/system/$unit.d
readme_block 'The packaged milter scores from the store once a drop-in' > /etc/systemd/system/$unit.d/override.conf
grep -q -- '-d lmdb:/var/lib/rurizuvod/dictionary' /etc/systemd/system/$unit.d/override.conf ||
  fail "no drop-in for an lmdb: store found in the README"
systemctl daemon-reload
systemctl restart $unit
wait_for 30 "the milter's socket did not come back" test -S /var/spool/postfix/rurizuvod/milter.sock
journalctl -q --no-pager -u $unit | grep 'dictionary: lmdb:/var/lib/rurizuvod/dictionary: loaded' > /dev/null ||
  fail "the milter did not load the lmdb: store"
send_smtp /srv/mail/spam/spam06.eml milter-lmdb
expect_tag $mailbox milter-lmdb 90 100

step "README, train on error: procmail learns from an address extension into the live store"
readme_block 'store group-writable:' | grep '^chmod g+w' > /tmp/group-writable.sh
[ -s /tmp/group-writable.sh ] || fail "no chmod for a group-writable store found in the README"
sh -e /tmp/group-writable.sh
readme_block '`~/.procmailrc` (Debian' > /home/rzmail/.procmailrc
grep -q '^EXTENSION=\$1$' /home/rzmail/.procmailrc || fail "the README's learning recipe does not take the extension"
chown rzmail:rzmail /home/rzmail/.procmailrc
postconf -e 'recipient_delimiter = +'
systemctl reload postfix
store=lmdb:/var/lib/rurizuvod/dictionary
before=$(total spam $store)
send_smtp /srv/mail/ham/ham07.eml procmail-learn rzmail+spam@localhost
wait_for 30 "mail to rzmail+spam was not learned as spam (still $before)" total_above spam $store "$before"
rm /home/rzmail/.procmailrc
postconf -e 'recipient_delimiter ='
systemctl reload postfix

step "README, train on error: Dovecot's IMAPSieve learns what a user moves into Junk and out of it"
readme_block '`/etc/dovecot/conf.d/95-rurizuvod.conf`' > /etc/dovecot/conf.d/95-rurizuvod.conf
grep -q 'sieve_pipe_bin_dir = /usr/lib/rurizuvod/sieve-pipe' /etc/dovecot/conf.d/95-rurizuvod.conf ||
  fail "the README's Dovecot settings do not use the shipped pipe programs"
readme_block 'compile them (users cannot write there)' | grep -v '^systemctl restart dovecot' > /tmp/sieve-setup.sh
grep -q '^cp /usr/share/rurizuvod/dovecot/' /tmp/sieve-setup.sh || fail "the README does not copy the shipped Sieve scripts"
sh -e /tmp/sieve-setup.sh
# This machine's image lacks the certificate a fresh Debian makes when it
# installs Dovecot; make one as that does (IMAP on the loopback may log in
# without TLS).
if [ ! -e /etc/dovecot/private/dovecot.pem ]; then
  install -d -m 0700 /etc/dovecot/private
  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -out /etc/dovecot/private/dovecot.pem \
    -keyout /etc/dovecot/private/dovecot.key > /dev/null 2>&1
fi
echo 'rzmail:secret' | chpasswd
systemctl restart dovecot
wait_for 30 "Dovecot does not answer on port 143" python3 -c "import socket; socket.create_connection(('127.0.0.1', 143), 1)"
spam_before=$(total spam $store)
ham_before=$(total ham $store)
# imap_move ID FROM TO: moves the message with that X-Test-Id as a mail client would.
imap_move() {
  python3 - "$1" "$2" "$3" << 'PY'
import imaplib, sys
test_id, source, target = sys.argv[1:4]
with imaplib.IMAP4('127.0.0.1', 143) as imap:
    imap.login('rzmail', 'secret')
    imap.create(target)
    imap.select(source)
    typ, found = imap.uid('SEARCH', 'HEADER', 'X-Test-Id', test_id)
    uids = found[0].split()
    if typ != 'OK' or len(uids) != 1:
        sys.exit('%s: %d messages with X-Test-Id %s' % (source, len(uids), test_id))
    typ, answer = imap.uid('MOVE', uids[0], target)
    if typ != 'OK':
        sys.exit('MOVE: %s' % answer)
PY
}
imap_move milter-local INBOX Junk || fail "the IMAP move into Junk failed"
wait_for 30 "a message moved into Junk was not learned as spam" total_above spam $store "$spam_before"
imap_move milter-local Junk INBOX || fail "the IMAP move out of Junk failed"
wait_for 30 "a message moved out of Junk was not learned as ham" total_above ham $store "$ham_before"
[ "$(total spam $store)" = "$spam_before" ] || fail "the message moved back still counts as spam"
rm /etc/dovecot/conf.d/95-rurizuvod.conf
systemctl stop dovecot

step "README, one live dictionary in Redis: redis.conf, training, the milter's drop-in"
# One host here: the Redis host's address is the loopback's.
readme_block 'On the Redis host (`/etc/redis/redis.conf`)' | sed 's/10\.0\.0\.5 //' >> /etc/redis/redis.conf
grep -q '^requirepass a-long-random-secret$' /etc/redis/redis.conf || fail "no redis.conf lines found in the README"
systemctl restart redis-server
wait_for 30 "Redis does not answer" python3 -c "import socket; socket.create_connection(('127.0.0.1', 6379), 1)"
readme_block 'Then `systemctl restart redis-server`, and train once from any host' | sed 's/10\.0\.0\.5/127.0.0.1/' |
  sed 's|/path/to/spam /path/to/ham|/srv/mail/spam /srv/mail/ham|' > /tmp/redis-train.sh
grep -q "^rurizuvod -c 'redis://" /tmp/redis-train.sh || fail "no training into Redis found in the README"
sh /tmp/redis-train.sh > /dev/null || true # the utility's exit status is always 1
redis=$(sed -n "s/^rurizuvod -c '\([^']*\)'.*/\1/p" /tmp/redis-train.sh)
[ "$(total spam "$redis")" -gt 0 ] || fail "training into Redis counted no spam"
mkdir -p /etc/systemd/system/$unit.d
readme_block 'The packaged milter scores from the store once a drop-in' |
  sed "s|-d lmdb:/var/lib/rurizuvod/dictionary|-d '$redis'|" > /etc/systemd/system/$unit.d/override.conf
systemctl daemon-reload
systemctl restart $unit
wait_for 30 "the milter's socket did not come back" test -S /var/spool/postfix/rurizuvod/milter.sock
journalctl -q --no-pager -u $unit | grep 'dictionary: redis://.*127.0.0.1/0: loaded' > /dev/null ||
  fail "the milter did not load the Redis dictionary"
! journalctl -q --no-pager -u $unit | grep a-long-random-secret > /dev/null || fail "the milter logged the Redis password"
send_smtp /srv/mail/spam/spam08.eml milter-redis
expect_tag $mailbox milter-redis 90 100
rm -r /etc/systemd/system/$unit.d
systemctl daemon-reload
systemctl stop redis-server

step "README, watching the milter: its counts through the node exporter's textfile collector"
readme_block 'text format, replaced whole, for Debian' | grep '^setfacl' > /tmp/metrics-access.sh
[ -s /tmp/metrics-access.sh ] || fail "no setfacl line found in the README's metrics recipe"
sh -e /tmp/metrics-access.sh
mkdir -p /etc/systemd/system/$unit.d
awk '/^### Watching the milter/ {found = 1} found && /^\[Service\]/ {inside = 1} inside && /^```/ {exit} inside {print}' "$readme" \
  > /etc/systemd/system/$unit.d/override.conf
grep -q -- '-m /var/lib/prometheus/node-exporter/rurizuvod-milter.prom' /etc/systemd/system/$unit.d/override.conf ||
  fail "no drop-in with -m found in the README"
systemctl daemon-reload
systemctl restart $unit
systemctl restart prometheus-node-exporter
wait_for 30 "the milter's socket did not come back" test -S /var/spool/postfix/rurizuvod/milter.sock
send_smtp /srv/mail/spam/spam07.eml milter-metrics
expect_tag $mailbox milter-metrics 0 100
wait_for 60 "the node exporter does not serve the milter's count of the message" sh -c \
  "curl -s http://localhost:9100/metrics | grep -E '^rurizuvod_milter_messages_total\\{verdict=\"(spam|unsure|ham)\"\\} [1-9]'"
rm -r /etc/systemd/system/$unit.d
systemctl daemon-reload

step "an upgrade restarts a running milter and starts no stopped one"
systemctl restart $unit
wait_for 30 "the milter did not restart" test -S /var/spool/postfix/rurizuvod/milter.sock
before=$(systemctl show -p MainPID --value $unit)
dpkg -i "$debs"/rurizuvod_*.deb "$debs"/librurizuvod-filter3_*.deb > /dev/null
systemctl -q is-active $unit || fail "the upgrade left the milter stopped"
after=$(systemctl show -p MainPID --value $unit)
[ "$after" != "$before" ] || fail "the upgrade did not restart the milter"
wait_for 30 "the milter's socket did not come back" test -S /var/spool/postfix/rurizuvod/milter.sock
send_smtp /srv/mail/spam/spam04.eml after-upgrade
expect_tag $mailbox after-upgrade 90 100
systemctl disable --now $unit 2> /dev/null
dpkg -i "$debs"/rurizuvod_*.deb "$debs"/librurizuvod-filter3_*.deb > /dev/null
! systemctl -q is-active $unit || fail "the upgrade started a stopped, disabled milter"
expect_mode /var/lib/rurizuvod "750 rurizuvod rurizuvod"

step "without libcurl, an http dictionary names the package to install"
curl_library=$(dpkg -L libcurl4 | grep '/libcurl\.so\.4$')
mv "$curl_library" "$curl_library.hidden"
report=$(RURIZUVOD_REGISTRY=/tmp/curl.reg rurizuvod -s http://127.0.0.1:8080/rurizuvod/dictionary.xml \
  /srv/mail/spam/spam01.eml | grep -v '^Element: ' || true)
mv "$curl_library.hidden" "$curl_library"
grep -q 'could not be loaded (install the libcurl4 package)' <<< "$report" ||
  fail "no line names libcurl4: $report"
wait_for 10 "the missing libcurl is not in syslog" sh -c "journalctl -q --no-pager -t rurizuvod | grep 'install the libcurl4 package' > /dev/null"

step "purge removes the programs, the library and the three folders, and keeps the user"
apt-get purge -y -qq rurizuvod librurizuvod-filter-dev librurizuvod-filter3 > /dev/null
for path in /usr/bin/rurizuvod /usr/sbin/rurizuvod-milter /lib/systemd/system/$unit /var/lib/rurizuvod \
  /var/spool/rurizuvod /var/spool/postfix/rurizuvod /usr/include/rurizuvod; do
  [ ! -e "$path" ] || fail "$path is still there after purge"
done
! ls /usr/lib/*/librurizuvod_filter.so* > /dev/null 2>&1 || fail "the library is still there after purge"
getent passwd rurizuvod > /dev/null || fail "purge removed the system user"
# With an earlier package at /srv/rurizuvod-old-debs (RURIZUVOD_OLD_DEBS for
# package_test.sh; scripts/test gives none): an upgrade from it restarts the
# running milter on the new socket and takes group write off its files.
if ls /srv/rurizuvod-old-debs/rurizuvod_*.deb > /dev/null 2>&1; then
  step "an upgrade from $(dpkg-deb -f /srv/rurizuvod-old-debs/rurizuvod_*.deb Version) with the milter running"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq /srv/rurizuvod-old-debs/rurizuvod_*.deb > /dev/null
  runuser -u rurizuvod -- rurizuvod -c /var/lib/rurizuvod/dictionary.tab /srv/mail/spam /srv/mail/ham > /dev/null || true
  systemctl enable --now $unit 2> /dev/null
  wait_for 30 "the earlier milter did not start" test -S /run/rurizuvod/milter.sock
  before=$(systemctl show -p MainPID --value $unit)
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$debs"/rurizuvod_*.deb \
    "$debs"/librurizuvod-filter3_*.deb "$debs"/librurizuvod-filter-dev_*.deb > /dev/null
  systemctl -q is-active $unit || fail "the upgrade left the milter stopped"
  [ "$(systemctl show -p MainPID --value $unit)" != "$before" ] || fail "the upgrade did not restart the milter"
  wait_for 30 "the upgraded milter has no socket in Postfix's chroot" test -S /var/spool/postfix/rurizuvod/milter.sock
  expect_mode /var/lib/rurizuvod "750 rurizuvod rurizuvod"
  expect_mode /var/lib/rurizuvod/registry.reg "640 rurizuvod rurizuvod"
  send_smtp /srv/mail/spam/spam05.eml after-old-upgrade
  expect_tag $mailbox after-old-upgrade 90 100
  apt-get purge -y -qq rurizuvod librurizuvod-filter-dev librurizuvod-filter3 > /dev/null
fi
step "all checks passed"
