// Stand-in for the XML dictionary form until its document service is built:
// it says so and leaves the dictionary as it is (empty after a load).
#include "persistence/xml_dictionary.h"
#include "platform/console.h"

namespace rurizuvod {

int32_t WriteXmlDictionary(TokenDictionary&) {
  ConsoleWrite("The XML dictionary form is not available\n");
  return 0;
}

int32_t ReadXmlDictionary(TokenDictionary&) {
  ConsoleWrite("The XML dictionary form is not available\n");
  return 0;
}

}  // namespace rurizuvod
