// Session lines of the remote dictionary service. The socket library the
// service would need has nothing to start or stop on this platform.
#include "persistence/remote_session.h"

#include "platform/console.h"

namespace rurizuvod {

int32_t OpenRemoteDictionarySession(TokenDictionary&) {
  ConsoleWrite("Initiating Shared Dictionary Service with Remote Quorvex Content Analysis Service\n");
  ConsoleWrite("Opened Session Quorvex Content Analysis Service\n");
  return 0;
}

int32_t CloseRemoteDictionarySession(TokenDictionary&) {
  ConsoleWrite("Closing Session Quorvex Content Analysis Service\n");
  ConsoleWrite("Closed Session Quorvex Content Analysis Service\n");
  return 0;
}

}  // namespace rurizuvod
