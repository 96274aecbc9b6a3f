// libmilter's floor: a milter built on libmilter that does what
// bench/milter_floor.cpp and bench/milter_event_floor.cpp do (the same
// negotiation, "continue" to DATA and to the end of the message, the same
// header added) and nothing else, so what libmilter's design (a thread per
// connection, its worker pool, a poll and two reads per packet) costs the
// MTA shows on its own. bench/milter_bench.sh runs it as SOCKETS="libmilter-unix
// libmilter-inet".
//
//   milter_libmilter_floor inet:PORT@127.0.0.1 | unix:PATH   (serves until killed)
#include <libmilter/mfapi.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdio>

namespace {

sfsistat Negotiate(SMFICTX*, unsigned long actions, unsigned long steps, unsigned long, unsigned long,
                   unsigned long* wantedActions, unsigned long* wantedSteps, unsigned long* wantedMore,
                   unsigned long* wantedMore2) {
  *wantedActions = actions & (SMFIF_ADDHDRS | SMFIF_CHGHDRS);
  *wantedSteps = steps & (SMFIP_NOCONNECT | SMFIP_NOHELO | SMFIP_NOUNKNOWN | SMFIP_NR_MAIL | SMFIP_NR_RCPT |
                          SMFIP_NR_HDR | SMFIP_NR_EOH | SMFIP_NR_BODY | SMFIP_HDR_LEADSPC);
  *wantedMore = 0;
  *wantedMore2 = 0;
  return SMFIS_CONTINUE;
}

sfsistat Unanswered(SMFICTX*, char**) { return SMFIS_NOREPLY; }
sfsistat UnansweredHeader(SMFICTX*, char*, char*) { return SMFIS_NOREPLY; }
sfsistat UnansweredEnd(SMFICTX*) { return SMFIS_NOREPLY; }
sfsistat UnansweredBody(SMFICTX*, unsigned char*, size_t) { return SMFIS_NOREPLY; }
sfsistat Data(SMFICTX*) { return SMFIS_CONTINUE; }
sfsistat EndOfMessage(SMFICTX* ctx) {
  char name[] = "X-QV-Bayesian";
  char value[] = " 40.000000";
  smfi_addheader(ctx, name, value);
  return SMFIS_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: milter_libmilter_floor inet:PORT@127.0.0.1 | unix:PATH\n");
    return 2;
  }
  smfiDesc description{};
  char name[] = "milter_libmilter_floor";
  description.xxfi_name = name;
  description.xxfi_version = SMFI_VERSION;
  description.xxfi_flags = SMFIF_ADDHDRS | SMFIF_CHGHDRS;
  description.xxfi_envfrom = Unanswered;
  description.xxfi_envrcpt = Unanswered;
  description.xxfi_header = UnansweredHeader;
  description.xxfi_eoh = UnansweredEnd;
  description.xxfi_body = UnansweredBody;
  description.xxfi_eom = EndOfMessage;
  description.xxfi_data = Data;
  description.xxfi_negotiate = Negotiate;
  if (smfi_register(description) != MI_SUCCESS || smfi_setconn(argv[1]) != MI_SUCCESS ||
      smfi_opensocket(true) != MI_SUCCESS) {
    std::fprintf(stderr, "milter_libmilter_floor: cannot listen on %s\n", argv[1]);
    return 1;
  }
  // As rurizuvod-milter does: no Nagle delay on the replies to DATA and to
  // the end of the message (accepted sockets inherit it from the listener).
  for (int fd = 3; fd < 64; ++fd) {
    int listening = 0;
    socklen_t size = sizeof listening;
    const int on = 1;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening != 0)
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // fails harmlessly on a unix socket
  }
  return smfi_main() == MI_SUCCESS ? 0 : 1;
}
