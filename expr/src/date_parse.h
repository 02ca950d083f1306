#pragma once
// Reading dates written as text: the literals of the language ({dd/mm/yyyy},
// {^yyyy-mm-dd}, with an optional time, and {} for the empty date) and the
// day/month/year text of CTOD().
#include <optional>
#include <string_view>

#include "expr/value.h"

namespace expr {

// The contents between the braces; nullopt when it is not a valid date.
std::optional<Value> parseDateLiteral(std::string_view inside);

// day/month/year with "/", "-" or "." between the parts. A two-digit year
// means 20yy below 50 and 19yy from 50 on. Blank or invalid text gives the
// empty date, as CTOD() does in the family.
Date dateFromDmy(std::string_view text);

}  // namespace expr
