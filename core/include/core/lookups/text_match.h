#pragma once
// The small text rules the lookups share: the "+" word lists of "FILTRAR", and reading a
// typed text as a number the way the search by identification number does.
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "expr/decimal.h"
#include "expr/value.h"

namespace core::lookups {

using text::contains;
using text::startsWith;
// Splits at every "+" ("a+b+c" gives three words; "" gives one empty word).
std::vector<std::string> splitWords(std::string_view s);
// The leading digits of a text (after leading blanks) as a number; 0 when it
// does not begin with a digit.
expr::Decimal leadingNumber(std::string_view s);
// A text value as it is; any other value reads as "".
std::string textOf(const expr::Value& v);
// A field value shown as text: texts as they are, numbers without trailing
// zeros, dates day/month/year, logicals .T./.F.
std::string displayText(const expr::Value& v);

}  // namespace core::lookups
