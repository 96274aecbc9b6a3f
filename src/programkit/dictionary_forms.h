// The dictionary forms every program takes, in the words of the usage texts:
// a string literal, so each program's usage stays one constant.
#pragma once

#define RURIZUVOD_DICTIONARY_FORMS                                                      \
  "DICTIONARY is a text or XML file, the http(s):// address of an XML one (read\n"      \
  "only), lmdb:FOLDER, redis://[[USER]:PASSWORD@]HOST[:PORT][/DB][?prefix=NAME]\n"      \
  "redis+unix://[[USER]:PASSWORD@]/SOCKET[?db=N&prefix=NAME] or\n"                      \
  "redis+sentinel://[[USER]:PASSWORD@]HOST:PORT[,...]/MASTERNAME[?db=N&prefix=NAME];\n" \
  "a Redis address also takes password-file=PATH, read=replica and wait=N.\n"
