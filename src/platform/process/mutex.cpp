// Opening or creating the system mutex behind a Mutex.
#include "platform/process/mutex.h"

namespace rurizuvod {

Mutex::Mutex(const char* name)
    : system_(name != nullptr && name[0] != '\0' ? SystemMutex::OpenOrCreateNamed(name)
                                                 : SystemMutex::CreatePrivate()) {}

Mutex::~Mutex() = default;

}  // namespace rurizuvod
