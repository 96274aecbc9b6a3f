#!/usr/bin/perl
# Scores message files with SpamAssassin's Bayes classifier alone, in one
# process: prints "<file> <bayes probability>" per file ("-" when Bayes gave
# none). Usage: sa_bayes_score.pl CONFIG_DIR FILE...
# CONFIG_DIR holds the Bayes-only configuration bench/peer_setup.sh writes.
use strict;
use warnings;
use Mail::SpamAssassin;

my $config = shift @ARGV or die "usage: $0 CONFIG_DIR FILE...\n";
my $sa = Mail::SpamAssassin->new({
  rules_filename => $config,
  site_rules_filename => $config,
  userprefs_filename => "$config/user_prefs",
  local_tests_only => 1,
  dont_copy_prefs => 1,
  home_dir_for_helpers => $config,
});
$sa->init(1);
for my $file (@ARGV) {
  open(my $in, '<', $file) or do { print "$file -\n"; next };
  local $/;
  my $text = <$in>;
  close $in;
  my $mail = $sa->parse($text);
  my $status = $sa->check($mail);
  my $p = $status->get_tag('BAYES');
  $p = '-' unless defined $p && $p ne '';
  print "$file $p\n";
  $status->finish;
  $mail->finish;
}
