// The named character references of HTML (`&eacute;`, `&rsquo;`, ...).
#pragma once

#include <string_view>

namespace rurizuvod {

// The text in UTF-8 of the reference named `name` (without "&" and ";"),
// letter case as written; empty when HTML names no such reference.
std::string_view HtmlNamedReference(std::string_view name);

}  // namespace rurizuvod
