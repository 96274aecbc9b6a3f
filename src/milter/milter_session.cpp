// Per-connection and per-message work of the milter: spool, score, tag, and
// one syslog line per message.
#include "milter/milter_session.h"

#include <syslog.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "hostkit/envelope.h"
#include "hostkit/result_record.h"
#include "hostkit/score_header.h"
#include "hostkit/spooled_message.h"
#include "milter/engine_host.h"
#include "milter/load_log.h"
#include "milter/message_text.h"
#include "milter/milter_metrics.h"
#include "programkit/program_log.h"

namespace rurizuvod::milter {
namespace {

using hostkit::SpooledMessage;
using Clock = std::chrono::steady_clock;

constexpr const char* kTagHeader = hostkit::kScoreHeaderName;

std::atomic<const SessionSetup*>& Setup() {
  static std::atomic<const SessionSetup*> setup{nullptr};
  return setup;
}

// One SMTP connection; the message part is reset for each MAIL FROM.
struct Connection {
  bool leadingSpace = false;  // header values arrive with their leading blank
  unsigned long steps = 0;    // the protocol steps agreed with the MTA
  std::string sender;
  std::vector<std::string> recipients;
  bool authenticated = false;
  int oldTags = 0;           // X-QV-Bayesian headers the message carries
  std::string spoolProblem;  // why the message could not be spooled; "" when it could
  std::unique_ptr<SpooledMessage> message;

  void ResetMessage() {
    sender.clear();
    recipients.clear();
    authenticated = false;
    oldTags = 0;
    spoolProblem.clear();
    message.reset();  // the spool files go with it
  }
};

// What became of one message, for its syslog line.
struct Verdict {
  std::string sp = "-";
  std::string action;
  int priority = LOG_INFO;
  MessageVerdict kind = MessageVerdict::kUntagged;

  void PassedUntagged(const std::string& why) {
    action = "passed untagged: " + why;
    priority = LOG_ERR;
    kind = MessageVerdict::kUntagged;
  }
};

// The queue id, or "-" before the MTA has given one.
const char* QueueId(SMFICTX* ctx) {
  const char* id = smfi_getsymval(ctx, const_cast<char*>("i"));
  return id != nullptr ? id : "-";
}

MilterMetrics& Metrics() { return *Setup().load()->metrics; }

// Counts the message, then "<queue id>: SP <sp>, <action>, <n> ms"; lines at
// info level are left out with -q.
void Tell(SMFICTX* ctx, const Verdict& verdict, Clock::time_point started) {
  const Clock::duration took = Clock::now() - started;
  Metrics().CountMessage(verdict.kind);
  Metrics().ObserveLatency(std::chrono::duration_cast<std::chrono::microseconds>(took));
  if (verdict.priority == LOG_INFO && Setup().load()->quiet) return;
  const long milliseconds =
      static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
  programkit::Say(verdict.priority, "%s: SP %s, %s, %ld ms", QueueId(ctx), verdict.sp.c_str(),
                  verdict.action.c_str(), milliseconds);
}

Connection* ConnectionOf(SMFICTX* ctx) {
  auto* connection = static_cast<Connection*>(smfi_getpriv(ctx));
  if (connection == nullptr) {
    auto fresh = std::make_unique<Connection>();
    if (smfi_setpriv(ctx, fresh.get()) != MI_SUCCESS) return nullptr;
    connection = fresh.release();  // owned by the context until Close
  }
  return connection;
}

// Runs one callback's work. Nothing may unwind into libmilter: memory running
// out (or any other exception) drops the message's spool files, says so, and
// asks the MTA to try again later.
template <typename Work>
sfsistat Guarded(SMFICTX* ctx, const char* step, Work work) noexcept {
  try {
    return work();
  } catch (const std::exception& failure) {
    programkit::Say(LOG_ERR, "%s: SP -, deferred: %s stopped: %s", QueueId(ctx), step, failure.what());
  } catch (...) {
    programkit::Say(LOG_ERR, "%s: SP -, deferred: %s stopped", QueueId(ctx), step);
  }
  Metrics().CountMessage(MessageVerdict::kDeferred);
  if (auto* connection = static_cast<Connection*>(smfi_getpriv(ctx))) connection->ResetMessage();
  return SMFIS_TEMPFAIL;
}

// Spools bytes, creating the message file on first use.
void Spool(Connection& connection, std::string_view bytes) {
  if (!connection.spoolProblem.empty()) return;
  const SessionSetup& setup = *Setup().load();
  if (!connection.message) {
    auto message = std::make_unique<SpooledMessage>();
    if (const int error = message->Create(setup.spoolFolder, setup.naming); error != 0) {
      connection.spoolProblem =
          "cannot create a spool file in " + setup.spoolFolder + ": " + std::strerror(error);
      return;
    }
    connection.message = std::move(message);
  }
  connection.message->Append(bytes);
}

// Removes every X-QV-Bayesian header the message came with, last first so
// the indexes of the others stay put.
void RemoveOldTags(SMFICTX* ctx, const Connection& connection) {
  for (int index = connection.oldTags; index >= 1; --index) {
    smfi_chgheader(ctx, const_cast<char*>(kTagHeader), index, nullptr);
  }
}

// The answer to a step that went well: none when the MTA agreed not to wait for one.
sfsistat Carry(const Connection& connection, unsigned long noReplyStep) {
  return (connection.steps & noReplyStep) != 0 ? SMFIS_NOREPLY : SMFIS_CONTINUE;
}

sfsistat Negotiate(SMFICTX* ctx, unsigned long actions, unsigned long steps, unsigned long, unsigned long,
                   unsigned long* wantedActions, unsigned long* wantedSteps, unsigned long* wantedMore,
                   unsigned long* wantedMore2) {
  return Guarded(ctx, "negotiation", [&] {
    Connection* connection = ConnectionOf(ctx);
    if (connection == nullptr) return SMFIS_TEMPFAIL;
    *wantedActions = actions & (SMFIF_ADDHDRS | SMFIF_CHGHDRS);
    // Keep header values exactly as they stood (leading blank included),
    // skip the steps the milter has no use for, and leave those before the
    // end of the message unanswered: every answer the MTA waits for is a
    // round trip. The MTA keeps unanswered steps in its buffer and sends them
    // with the next step it waits on. On TCP the DATA step is taken and
    // answered: Postfix hands the session from smtpd to cleanup after DATA,
    // and a flush left unanswered there would hold cleanup's first write
    // under Nagle's algorithm until the milter's delayed acknowledgement
    // (about 40 ms a message).
    constexpr unsigned long kSkippedOrUnanswered = SMFIP_NOCONNECT | SMFIP_NOHELO | SMFIP_NOUNKNOWN |
                                                   SMFIP_NODATA | SMFIP_NR_MAIL | SMFIP_NR_RCPT |
                                                   SMFIP_NR_HDR | SMFIP_NR_EOH | SMFIP_NR_BODY;
    const unsigned long skippedOrUnanswered =
        Setup().load()->answerData ? kSkippedOrUnanswered & ~SMFIP_NODATA : kSkippedOrUnanswered;
    *wantedSteps = steps & (SMFIP_HDR_LEADSPC | skippedOrUnanswered);
    connection->steps = *wantedSteps;
    connection->leadingSpace = (*wantedSteps & SMFIP_HDR_LEADSPC) != 0;
    *wantedMore = 0;
    *wantedMore2 = 0;
    return SMFIS_CONTINUE;
  });
}

sfsistat EnvelopeFrom(SMFICTX* ctx, char** arguments) {
  return Guarded(ctx, "MAIL FROM", [&] {
    Connection* connection = ConnectionOf(ctx);
    if (connection == nullptr) return SMFIS_TEMPFAIL;
    connection->ResetMessage();
    if (arguments != nullptr && arguments[0] != nullptr)
      connection->sender = hostkit::EnvelopeAddress(arguments[0]);
    const char* authenticated = smfi_getsymval(ctx, const_cast<char*>("{auth_authen}"));
    connection->authenticated = authenticated != nullptr && *authenticated != '\0';
    return Carry(*connection, SMFIP_NR_MAIL);
  });
}

sfsistat EnvelopeRecipient(SMFICTX* ctx, char** arguments) {
  return Guarded(ctx, "RCPT TO", [&] {
    Connection* connection = ConnectionOf(ctx);
    if (connection == nullptr) return SMFIS_TEMPFAIL;
    if (arguments != nullptr && arguments[0] != nullptr) {
      connection->recipients.push_back(hostkit::EnvelopeAddress(arguments[0]));
    }
    return Carry(*connection, SMFIP_NR_RCPT);
  });
}

// Taken on TCP only, to be answered (see Negotiate).
sfsistat Data(SMFICTX*) { return SMFIS_CONTINUE; }

sfsistat Header(SMFICTX* ctx, char* name, char* value) {
  return Guarded(ctx, "a header", [&] {
    Connection* connection = ConnectionOf(ctx);
    if (connection == nullptr) return SMFIS_TEMPFAIL;
    const std::string_view headerName = name != nullptr ? name : "";
    if (hostkit::IsScoreHeaderName(headerName)) ++connection->oldTags;
    Spool(*connection, HeaderLine(headerName, value != nullptr ? value : "", connection->leadingSpace));
    return Carry(*connection, SMFIP_NR_HDR);
  });
}

sfsistat EndOfHeaders(SMFICTX* ctx) {
  return Guarded(ctx, "the end of the headers", [&] {
    Connection* connection = ConnectionOf(ctx);
    if (connection == nullptr) return SMFIS_TEMPFAIL;
    Spool(*connection, "\r\n");
    return Carry(*connection, SMFIP_NR_EOH);
  });
}

sfsistat Body(SMFICTX* ctx, unsigned char* bytes, size_t length) {
  return Guarded(ctx, "the body", [&] {
    Connection* connection = ConnectionOf(ctx);
    if (connection == nullptr) return SMFIS_TEMPFAIL;
    Spool(*connection, std::string_view(reinterpret_cast<const char*>(bytes), length));
    return Carry(*connection, SMFIP_NR_BODY);
  });
}

// Scores the spooled message and decides: tag, reject, or let it pass
// untagged (a message that cannot be scored is never held back).
sfsistat Judge(SMFICTX* ctx, Connection& connection, Verdict* verdict) {
  const SessionSetup& setup = *Setup().load();
  if (!connection.message) Spool(connection, "");
  if (!connection.spoolProblem.empty()) {
    verdict->PassedUntagged(connection.spoolProblem);
    return SMFIS_CONTINUE;
  }
  SpooledMessage& message = *connection.message;
  const std::string envelope =
      hostkit::EnvelopeText(connection.sender, connection.recipients, connection.authenticated);
  if (const int error = message.Finish(envelope); error != 0) {
    verdict->PassedUntagged("cannot write the spool files in " + setup.spoolFolder + ": " +
                            std::strerror(error));
    return SMFIS_CONTINUE;
  }
  const std::optional<hostkit::ResultRecord> record =
      setup.engine->Score(message.messagePath(), message.envelopePath());
  if (!record) {
    verdict->action = "deferred: the milter is stopping";
    verdict->priority = LOG_WARNING;
    verdict->kind = MessageVerdict::kDeferred;
    return SMFIS_TEMPFAIL;  // the MTA tries again later
  }
  if (const std::optional<FilterLoadReport> reload = setup.engine->LoadChangedSinceLastSeen()) {
    LogLoad("reload asked through the registry", *reload);
    setup.metrics->CountReload(*reload);
  }
  if (!record->spamProbability) {
    setup.metrics->CountStoreFailure();
    verdict->PassedUntagged("the engine gave no score (" + record->text + ")" +
                            (record->cause.empty() ? "" : ": " + record->cause));
    return SMFIS_CONTINUE;
  }
  verdict->sp = record->spamProbabilityText;
  setup.metrics->ObserveScore(*record->spamProbability);
  if (setup.rejectAt && *record->spamProbability >= *setup.rejectAt) {
    char action[64];
    std::snprintf(action, sizeof action, "rejected (SP at least %g)", *setup.rejectAt);
    verdict->action = action;
    verdict->kind = MessageVerdict::kRejected;
    smfi_setreply(ctx, const_cast<char*>("550"), const_cast<char*>("5.7.1"),
                  const_cast<char*>("Message rejected as spam"));
    return SMFIS_REJECT;
  }
  std::string value = (connection.leadingSpace ? " " : "") + record->spamProbabilityText;
  if (smfi_addheader(ctx, const_cast<char*>(kTagHeader), value.data()) != MI_SUCCESS) {
    verdict->PassedUntagged(std::string("the MTA refused the ") + kTagHeader + " header");
    return SMFIS_CONTINUE;
  }
  verdict->action = "tagged";
  verdict->kind = VerdictOfScore(*record->spamProbability);
  return SMFIS_CONTINUE;
}

sfsistat EndOfMessage(SMFICTX* ctx) {
  return Guarded(ctx, "the end of the message", [&] {
    const Clock::time_point started = Clock::now();
    Connection* connection = ConnectionOf(ctx);
    if (connection == nullptr) return SMFIS_TEMPFAIL;
    // Tags the sender put in never leave, scored or not.
    RemoveOldTags(ctx, *connection);
    Verdict verdict;
    const sfsistat answer = Judge(ctx, *connection, &verdict);
    connection->ResetMessage();
    Tell(ctx, verdict, started);
    return answer;
  });
}

sfsistat Abort(SMFICTX* ctx) {
  if (auto* connection = static_cast<Connection*>(smfi_getpriv(ctx))) connection->ResetMessage();
  return SMFIS_CONTINUE;
}

sfsistat Close(SMFICTX* ctx) {
  // Takes back what ConnectionOf handed to the context; the spool files go with it.
  std::unique_ptr<Connection> owned(static_cast<Connection*>(smfi_getpriv(ctx)));
  smfi_setpriv(ctx, nullptr);
  return SMFIS_CONTINUE;
}

}  // namespace

void InstallSessionSetup(const SessionSetup* setup) { Setup().store(setup); }

smfiDesc MilterDescription() {
  smfiDesc description{};
  description.xxfi_name = const_cast<char*>("rurizuvod-milter");
  description.xxfi_version = SMFI_VERSION;
  description.xxfi_flags = SMFIF_ADDHDRS | SMFIF_CHGHDRS;
  description.xxfi_envfrom = EnvelopeFrom;
  description.xxfi_envrcpt = EnvelopeRecipient;
  description.xxfi_data = Data;
  description.xxfi_header = Header;
  description.xxfi_eoh = EndOfHeaders;
  description.xxfi_body = Body;
  description.xxfi_eom = EndOfMessage;
  description.xxfi_abort = Abort;
  description.xxfi_close = Close;
  description.xxfi_negotiate = Negotiate;
  return description;
}

}  // namespace rurizuvod::milter
