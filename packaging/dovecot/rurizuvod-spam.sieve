# Into Junk: a missed spam, learned as spam by rurizuvod-learn.
require ["vnd.dovecot.pipe", "copy", "imapsieve"];
pipe :copy "rurizuvod-learn-spam";
