# Out of Junk into any other folder: good mail, learned as ham. A message put
# into the trash is no verdict, so it learns nothing.
require ["vnd.dovecot.pipe", "copy", "imapsieve", "environment", "variables"];
if environment :matches "imap.mailbox" "*" {
  set "mailbox" "${1}";
}
if string "${mailbox}" "Trash" {
  stop;
}
pipe :copy "rurizuvod-learn-ham";
