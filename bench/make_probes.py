#!/usr/bin/env python3
"""Writes synthetic probe messages for the failure modes a tokenizer must
handle on mail unlike its training mail, for bench/peers.sh (split "probes"):

  DEST/ham/long-html-newsletter   a long single-part HTML newsletter (style sheet, 120 items, links)
  DEST/ham/html-part-without-tags a multipart/alternative whose text/html part holds no tag at all
  DEST/ham/quoted-printable-reply a quoted-printable reply whose words are cut by soft line breaks
  DEST/spam/cjk-gb2312            Chinese invoice spam in GB2312, base64, encoded-word subject
  DEST/spam/cjk-utf8-no-charset   the same text in UTF-8 with no charset declared
  DEST/spam/tiny                  a three-line spam: a greeting and a link

Usage: make_probes.py DEST
"""
import base64
import os
import sys

dest = sys.argv[1]
for side in ("ham", "spam"):
    os.makedirs(os.path.join(dest, side), exist_ok=True)


def write(side, name, data):
    with open(os.path.join(dest, side, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


items = "".join(
    f'<tr><td class="item"><a href="https://lwn.example.org/Articles/{900 + i}/">Kernel release notes part {i}</a>'
    "<p>The development cycle continued with fixes to the scheduler, filesystem updates and driver work "
    "contributed by maintainers.</p></td></tr>\n"
    for i in range(120))
write("ham", "long-html-newsletter", f"""From: LWN Weekly <newsletter@lwn.example.org>
To: reader@example.com
Subject: Weekly edition for the kernel community
MIME-Version: 1.0
Content-Type: text/html; charset=utf-8

<!DOCTYPE html><html><head><style>
.item {{ font-family: Helvetica, Arial, sans-serif; font-size: 14px; color: #222222; padding: 8px; }}
table {{ border-collapse: collapse; width: 100%; }} a {{ color: #0055aa; text-decoration: none; }}
</style></head><body><table>{items}</table>
<p>You are receiving this because you subscribed. <a href="https://lwn.example.org/unsubscribe">Unsubscribe</a></p>
</body></html>
""")
write("ham", "html-part-without-tags", """From: Colleague <colleague@example.com>
To: me@example.com
Subject: Re: meeting notes
MIME-Version: 1.0
Content-Type: multipart/alternative; boundary="XX"

--XX
Content-Type: text/html; charset=us-ascii

Thanks for the notes from yesterday's meeting. I agree with the plan for the release branch,
let's discuss the remaining patches on the list and merge them after review.
--XX--
""")
write("ham", "quoted-printable-reply", """From: Maintainer <maint@example.org>
To: dev-list@example.org
Subject: Re: patch for the build scripts
MIME-Version: 1.0
Content-Type: text/plain; charset=iso-8859-1
Content-Transfer-Encoding: quoted-printable

I applied the patch to the development branch; the configu=
ration tests pass on my machine. Could you send the docume=
ntation update as a separate patch so we can review it befo=
re the release?
""")
chinese = "您好！本公司代开各类发票，增值税发票，普通发票，优惠价格，欢迎来电咨询。联系电话：13800000000 李先生"
write("spam", "cjk-gb2312", b"""From: "=?gb2312?B?0rXO8aOo?=" <sales@fapiao.example.cn>
To: user@example.com
Subject: =?gb2312?B?tPq/qreixrE=?=
MIME-Version: 1.0
Content-Type: text/plain; charset="gb2312"
Content-Transfer-Encoding: base64

""" + base64.encodebytes(chinese.encode("gb2312")))
write("spam", "cjk-utf8-no-charset", "From: sales@fapiao.example.cn\nTo: user@example.com\nSubject: "
      + chinese[:8] + "\n\n" + chinese + "\n")
write("spam", "tiny", """From: Lisa <lisa@hotgirls.example.biz>
To: friend@example.com
Subject: hi

click here http://hotgirls.example.biz/
""")
