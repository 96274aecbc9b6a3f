// Registered domains by the Public Suffix List that libpsl carries built in.
// libpsl is opened at the first question, not linked: a program that never
// asks (every tokenizer but the full-text one) starts without loading it and
// the libraries it pulls in.
#pragma once

namespace rurizuvod {

// The registered part of `host` (a lower-case name, NUL-terminated): a
// pointer into `host` (bmw.de for www.bmw.de, example.co.uk for
// www.example.co.uk), or nullptr when the list cannot place the name or
// libpsl could not be loaded (said once in syslog). Safe on any thread.
const char* RegistrableDomain(const char* host);

}  // namespace rurizuvod
