// Small folders of made-up mail for tests that train and score: words drawn
// from a side's own vocabulary and a shared one, the same for every seed on
// every machine.
#pragma once

#include <cstdint>
#include <string>

namespace rurizuvod::testing {

enum class MailKind { kSpam, kHam };

// Writes `count` message files (prefix000.eml, ...) of `kind` into `folder`
// (which must exist), each a short header and some 20 to 80 words.
void WriteSyntheticMail(const std::string& folder, MailKind kind, int count, uint32_t seed,
                        const std::string& prefix = "m");

}  // namespace rurizuvod::testing
