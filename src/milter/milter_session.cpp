// Per-connection and per-message work of the milter: spool, score, tag.
#include "milter/milter_session.h"

#include <syslog.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hostkit/envelope.h"
#include "hostkit/result_record.h"
#include "hostkit/score_header.h"
#include "hostkit/spooled_message.h"
#include "milter/engine_host.h"
#include "milter/message_text.h"

namespace rurizuvod::milter {
namespace {

using hostkit::SpooledMessage;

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
  int oldTags = 0;  // X-QV-Bayesian headers the message carries
  bool spoolFailed = false;
  std::unique_ptr<SpooledMessage> message;

  void ResetMessage() {
    sender.clear();
    recipients.clear();
    authenticated = false;
    oldTags = 0;
    spoolFailed = false;
    message.reset();  // removes the spool files
  }
};

Connection* ConnectionOf(SMFICTX* ctx) {
  auto* connection = static_cast<Connection*>(smfi_getpriv(ctx));
  if (connection == nullptr) {
    auto fresh = std::make_unique<Connection>();
    if (smfi_setpriv(ctx, fresh.get()) != MI_SUCCESS) return nullptr;
    connection = fresh.release();  // owned by the context until CloseConnection
  }
  return connection;
}

std::string QueueId(SMFICTX* ctx) {
  const char* id = smfi_getsymval(ctx, const_cast<char*>("i"));
  return id != nullptr ? id : "-";
}

// Spools bytes, creating the message file on first use.
void Spool(SMFICTX* ctx, Connection& connection, std::string_view bytes) {
  if (connection.spoolFailed) return;
  if (!connection.message) {
    auto message = std::make_unique<SpooledMessage>();
    if (const int error = message->Create(Setup().load()->spoolFolder); error != 0) {
      syslog(LOG_ERR, "%s: cannot create a spool file in %s: %s; the message passes untagged",
             QueueId(ctx).c_str(), Setup().load()->spoolFolder.c_str(), std::strerror(error));
      connection.spoolFailed = true;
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
  Connection* connection = ConnectionOf(ctx);
  if (connection == nullptr) return SMFIS_TEMPFAIL;
  *wantedActions = actions & (SMFIF_ADDHDRS | SMFIF_CHGHDRS);
  // Keep header values exactly as they stood (leading blank included), skip
  // the steps the milter has no use for, and answer only at the end of the
  // message: every reply the MTA waits for is a round trip per message.
  *wantedSteps =
      steps & (SMFIP_HDR_LEADSPC | SMFIP_NOCONNECT | SMFIP_NOHELO | SMFIP_NOUNKNOWN | SMFIP_NODATA |
               SMFIP_NR_MAIL | SMFIP_NR_RCPT | SMFIP_NR_HDR | SMFIP_NR_EOH | SMFIP_NR_BODY);
  connection->steps = *wantedSteps;
  connection->leadingSpace = (*wantedSteps & SMFIP_HDR_LEADSPC) != 0;
  *wantedMore = 0;
  *wantedMore2 = 0;
  return SMFIS_CONTINUE;
}

sfsistat EnvelopeFrom(SMFICTX* ctx, char** arguments) {
  Connection* connection = ConnectionOf(ctx);
  if (connection == nullptr) return SMFIS_TEMPFAIL;
  connection->ResetMessage();
  if (arguments != nullptr && arguments[0] != nullptr)
    connection->sender = hostkit::EnvelopeAddress(arguments[0]);
  const char* authenticated = smfi_getsymval(ctx, const_cast<char*>("{auth_authen}"));
  connection->authenticated = authenticated != nullptr && *authenticated != '\0';
  return Carry(*connection, SMFIP_NR_MAIL);
}

sfsistat EnvelopeRecipient(SMFICTX* ctx, char** arguments) {
  Connection* connection = ConnectionOf(ctx);
  if (connection == nullptr) return SMFIS_TEMPFAIL;
  if (arguments != nullptr && arguments[0] != nullptr) {
    connection->recipients.push_back(hostkit::EnvelopeAddress(arguments[0]));
  }
  return Carry(*connection, SMFIP_NR_RCPT);
}

sfsistat Header(SMFICTX* ctx, char* name, char* value) {
  Connection* connection = ConnectionOf(ctx);
  if (connection == nullptr) return SMFIS_TEMPFAIL;
  const std::string_view headerName = name != nullptr ? name : "";
  if (hostkit::IsScoreHeaderName(headerName)) ++connection->oldTags;
  Spool(ctx, *connection, HeaderLine(headerName, value != nullptr ? value : "", connection->leadingSpace));
  return Carry(*connection, SMFIP_NR_HDR);
}

sfsistat EndOfHeaders(SMFICTX* ctx) {
  Connection* connection = ConnectionOf(ctx);
  if (connection == nullptr) return SMFIS_TEMPFAIL;
  Spool(ctx, *connection, "\r\n");
  return Carry(*connection, SMFIP_NR_EOH);
}

sfsistat Body(SMFICTX* ctx, unsigned char* bytes, size_t length) {
  Connection* connection = ConnectionOf(ctx);
  if (connection == nullptr) return SMFIS_TEMPFAIL;
  Spool(ctx, *connection, std::string_view(reinterpret_cast<const char*>(bytes), length));
  return Carry(*connection, SMFIP_NR_BODY);
}

sfsistat EndOfMessage(SMFICTX* ctx) {
  Connection* connection = ConnectionOf(ctx);
  if (connection == nullptr) return SMFIS_TEMPFAIL;
  const SessionSetup& setup = *Setup().load();
  const std::string queueId = QueueId(ctx);
  // Tags the sender put in never leave, scored or not.
  RemoveOldTags(ctx, *connection);

  if (!connection->message && !connection->spoolFailed) Spool(ctx, *connection, "");
  if (connection->spoolFailed || !connection->message) {
    connection->ResetMessage();
    return SMFIS_CONTINUE;
  }
  SpooledMessage& message = *connection->message;
  const std::string envelope =
      hostkit::EnvelopeText(connection->sender, connection->recipients, connection->authenticated);
  if (const int error = message.Finish(envelope); error != 0) {
    syslog(LOG_ERR, "%s: cannot write the spool files in %s: %s; the message passes untagged",
           queueId.c_str(), setup.spoolFolder.c_str(), std::strerror(error));
    connection->ResetMessage();
    return SMFIS_CONTINUE;
  }
  const std::optional<hostkit::ResultRecord> record =
      setup.engine->Score(message.messagePath(), message.envelopePath());
  connection->ResetMessage();
  if (!record) return SMFIS_TEMPFAIL;  // shutting down: let the MTA try again later

  if (!record->spamProbability) {
    syslog(LOG_ERR, "%s: the engine gave no score (%s); the message passes untagged", queueId.c_str(),
           record->text.c_str());
    return SMFIS_CONTINUE;
  }
  if (setup.rejectAt && *record->spamProbability >= *setup.rejectAt) {
    smfi_setreply(ctx, const_cast<char*>("550"), const_cast<char*>("5.7.1"),
                  const_cast<char*>("Message rejected as spam"));
    return SMFIS_REJECT;
  }
  std::string value = (connection->leadingSpace ? " " : "") + record->spamProbabilityText;
  if (smfi_addheader(ctx, const_cast<char*>(kTagHeader), value.data()) != MI_SUCCESS) {
    syslog(LOG_ERR, "%s: the MTA refused the %s header; the message passes untagged", queueId.c_str(),
           kTagHeader);
  }
  return SMFIS_CONTINUE;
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
