/* rurizuvod filter-host interface: the C entry points of librurizuvod_filter.so.
 *
 * A mail server's filter host loads the library (dlopen), optionally sets its
 * host context, loads a dictionary, and then hands the engine one command
 * text per message, from as many threads as it likes:
 *
 *   char result[1024]; int32_t length = 0;
 *   FilterLoad("<FILENAME>/var/lib/rurizuvod/dictionary.tab</FILENAME>", 0, result, &length);
 *   FilterLoadReport report;
 *   FilterLoadOutcome(&report);                // report.outcome: FILTER_LOAD_LOADED, ...
 *   FilterCommand("<FILENAME>/spool/q/a.msg</FILENAME><CMDFILE>/spool/q/a.env</CMDFILE>",
 *                 0, result, &length);      // result: <RESULT>...<SP>n</SP></RESULT>
 *   FilterCommand("<FILENAME>/spool/q/b.msg</FILENAME><ACTION>TRAIN-SPAM</ACTION>",
 *                 0, result, &length);      // queued; trained when the interval has passed
 *   FilterUnload("", 0, result, &length);
 *
 * Command texts are tagged fields: <FILENAME>path</FILENAME> (the dictionary
 * for FilterLoad, the message file for FilterCommand), <ACTION>TRAIN-HAM or
 * TRAIN-SPAM</ACTION> (anything else, or none, scores), <CMDFILE>envelope
 * path</CMDFILE> (automatic training). The engine reads each value from the
 * first opening tag of its field to the first closing tag after it, so a value
 * must be shorter than 1024 bytes and hold neither its own closing tag nor the
 * opening tag of another field. FilterLoad leaves its result buffer and length
 * untouched; FilterLoadOutcome tells what the load made of the dictionary.
 *
 * A load while a dictionary is loaded (FilterLoad again, or the reload a
 * scored message carries out when the registry asks for one) first reads the
 * new dictionary on its own. It replaces the loaded one only when it was
 * read with tokens (LOADED, FULL), or when the loaded one holds none and the
 * new one was read through (EMPTY, NO_HEADER, REMOTE). Otherwise the loaded
 * dictionary and the settings stay as they were and the outcome is KEPT.
 * (FilterUnload first to start over from an empty dictionary.)
 *
 * FilterCommand's result is one record: "<RESULT>FAIL</RESULT>" when the
 * message file could not be read, else
 * "<RESULT><WC>words</WC><WF>words found</WF><SV>..</SV><CV>..</CV><SP>spam
 * probability times 100</SP></RESULT>", figures rounded to single precision
 * and printed with six decimals. The result buffer must hold 1024 bytes.
 * Every command entry point returns 1,
 * or 0 when an internal failure (memory running out) stopped it, with a line
 * "<entry point> stopped: <reason>"; no entry point ever lets a C++ exception
 * out. Reports go to the process's standard output: a call's lines are
 * written by the time it returns, or, while other FilterCommand calls are
 * still running on other threads, when the last of them returns.
 */
#ifndef RURIZUVOD_FILTER_H
#define RURIZUVOD_FILTER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t FilterLoad(const char* command, int32_t reserved, char* result, int32_t* resultLength);
int32_t FilterCommand(const char* command, int32_t reserved, char* result, int32_t* resultLength);
int32_t FilterUnload(const char* command, int32_t reserved, char* result, int32_t* resultLength);

/* What a dictionary load made of its dictionary (FilterLoadReport.outcome).
 * 1 to 4: the engine went through the dictionary and scores with what it
 * read; 5 to 9: the load failed; 10: the engine scores with the dictionary
 * it held before.
 *
 * NONE        no load yet, or unloaded since
 * LOADED      read whole, at least one token
 * EMPTY       read whole, no token (the totals as read)
 * FULL        the token table filled up: lines past it were not read
 * NO_HEADER   an unparsable text dictionary: its first line is not a
 *             "Token<TAB>..." header; it was read as the totals anyway, and
 *             every other line as a token
 * MISSING     the file is not there (systemError ENOENT or ENOTDIR)
 * UNREADABLE  there but not readable: not a regular file, no permission,
 *             too large, an address that could not be fetched, or no XML
 *             document service
 * UNPARSABLE  an XML document that does not parse or holds no
 *             ELEMENTS/ENTRIES element: no token read
 * PARTIAL     a read failed part-way: the tokens read before it are kept and
 *             the file is never saved over
 * REMOTE      the remote dictionary service form, which reads nothing
 * KEPT        a load over a loaded dictionary did not take the new one: the
 *             loaded dictionary stays in use. dictionary, systemError and
 *             reason are the new one's ("the new dictionary is missing: No
 *             such file or directory"); tokens and both totals are those of
 *             the dictionary still in use. */
#define FILTER_LOAD_NONE 0
#define FILTER_LOAD_LOADED 1
#define FILTER_LOAD_EMPTY 2
#define FILTER_LOAD_FULL 3
#define FILTER_LOAD_NO_HEADER 4
#define FILTER_LOAD_MISSING 5
#define FILTER_LOAD_UNREADABLE 6
#define FILTER_LOAD_UNPARSABLE 7
#define FILTER_LOAD_PARTIAL 8
#define FILTER_LOAD_REMOTE 9
#define FILTER_LOAD_KEPT 10

typedef struct FilterLoadReport {
  int32_t outcome;      /* FILTER_LOAD_* */
  int32_t tokens;       /* tokens the engine holds */
  int32_t spamMessages; /* the totals as read */
  int32_t hamMessages;
  int32_t systemError;   /* the errno behind the outcome, 0 when none */
  char reason[256];      /* why, in words ("" when loaded or empty) */
  char dictionary[1024]; /* the path or address loaded */
} FilterLoadReport;

/* Fills *report with the outcome of the latest load: FilterLoad's, or the
 * reload a scored message carried out when the registry asked for one.
 * FilterUnload sets it back to FILTER_LOAD_NONE. It is told from the
 * dictionary the load left and one more look at the file, never from printed
 * lines; nothing is printed or saved. Returns 1; 0 when report is NULL or an
 * internal failure stopped it. */
int32_t FilterLoadOutcome(FilterLoadReport* report);

/* Copies into reason why the calling thread's latest scoring FilterCommand
 * gave no score (its record holds no SP): the failing step's own words, e.g.
 * "cannot connect: Connection refused" from a dictionary server that is
 * away, "lookup failed: ..." from a database that cannot be read, or "the
 * message file cannot be read: ...". "" when that message was scored, or when
 * the thread has scored nothing yet. Kept per thread: ask on the thread that
 * called FilterCommand, after it returned; commands on other threads, and
 * training commands, leave it as it is. The text is cut to reasonSize - 1
 * bytes (256 hold the usual ones) and always terminated; nothing is printed.
 * Returns 1; 0 when reason is NULL, reasonSize is below 1, or an internal
 * failure stopped it. */
int32_t FilterScoreFailure(char* reason, int32_t reasonSize);

/* The header every host stamps with the SP of a result record. */
#define FILTER_SCORE_HEADER_NAME "X-QV-Bayesian"

/* stampHeader 1: write "X-QV-Bayesian: <SP>" into each scored message file.
 * dictionaryMutex: a mutex from FilterCreateMutex (or NULL). The engine waits
 * for it (and releases it at once) before a reload, before scoring and before
 * applying the training queue, so a host holding it can keep the engine off
 * the dictionary for a while. */
void FilterSetHostContext(int32_t stampHeader, void* dictionaryMutex);

/* A system mutex for the host's own use as dictionaryMutex. name NULL: a
 * private mutex; otherwise a named one other processes can open. */
void* FilterCreateMutex(const char* name);
/* Waits at most waitMilliseconds (-1: no limit). Returns 1 acquired,
 * 2 timed out, 3 acquired after its last owner died, 0 failed. */
int32_t FilterLockMutex(void* mutex, int32_t waitMilliseconds);
int32_t FilterUnlockMutex(void* mutex);
void FilterDestroyMutex(void* mutex);

#ifdef __cplusplus
}
#endif

#endif /* RURIZUVOD_FILTER_H */
