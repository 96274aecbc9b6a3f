/* rurizuvod filter-host interface: the C entry points of librurizuvod_filter.so.
 *
 * A mail server's filter host loads the library (dlopen), optionally sets its
 * host context, loads a dictionary, and then hands the engine one command
 * text per message, from as many threads as it likes:
 *
 *   char result[1024]; int32_t length = 0;
 *   FilterLoad("<FILENAME>/var/lib/rurizuvod/dictionary.tab</FILENAME>", 0, result, &length);
 *   FilterCommand("<FILENAME>/spool/q/a.msg</FILENAME><CMDFILE>/spool/q/a.env</CMDFILE>",
 *                 0, result, &length);      // result: <RESULT>...<SP>n</SP></RESULT>
 *   FilterCommand("<FILENAME>/spool/q/b.msg</FILENAME><ACTION>TRAIN-SPAM</ACTION>",
 *                 0, result, &length);      // queued; trained when the interval has passed
 *   FilterUnload("", 0, result, &length);
 *
 * Command texts are tagged fields: <FILENAME>path</FILENAME> (the dictionary
 * for FilterLoad, the message file for FilterCommand), <ACTION>TRAIN-HAM or
 * TRAIN-SPAM</ACTION> (anything else, or none, scores), <CMDFILE>envelope
 * path</CMDFILE> (automatic training). Each value must be shorter than 1024
 * bytes. The result buffer must hold 1024 bytes. Every entry point returns 1,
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
