/*
 * Keeps the run's named variables in one store, m_vars, and reads them back through typed getters
 * that fall back to a default when the name is missing or holds another type. The folder, year and
 * date helpers are views of that store under fixed setting names, so a plain set() on such a name
 * changes what they return.
 */
#include "core/session.h"

#include <string>

#include "core/settings.h"

namespace core {

Session::Session() = default;

void Session::set(std::string_view name, expr::Value v) {
    m_vars.set(name, std::move(v));
}

void Session::erase(std::string_view name) {
    m_vars.erase(name);
}

const expr::Value* Session::get(std::string_view name) const {
    return m_vars.get(name);
}

// A stored empty text comes back empty; def covers a missing name or a value that is not text.
std::string Session::text(std::string_view name, std::string_view def) const {
    const expr::Value* v = get(name);
    if (v && v->isText()) return v->text();
    return std::string(def);
}

expr::Decimal Session::number(std::string_view name, expr::Decimal def) const {
    const expr::Value* v = get(name);
    if (v && v->isNumber()) return v->number();
    return def;
}

int Session::integer(std::string_view name, int def) const {
    const expr::Value* v = get(name);
    if (v && v->isNumber()) return static_cast<int>(v->number().toInt64());
    return def;
}

// A date with time yields its date part. workingDate() depends on this, because setWorkingDate()
// stores kFecha as a DateTime.
expr::Date Session::date(std::string_view name) const {
    const expr::Value* v = get(name);
    if (v && v->isDate()) return v->date();
    if (v && v->isDateTime()) return v->dateTime().date();
    return {};
}

bool Session::logical(std::string_view name, bool def) const {
    const expr::Value* v = get(name);
    if (v && v->isLogical()) return v->logical();
    return def;
}

std::filesystem::path Session::programRoot() const {
    return std::filesystem::path(text(settings::kDorumcamino));
}

std::filesystem::path Session::dataFolder() const {
    return std::filesystem::path(text(settings::kCamino));
}

void Session::setWorkingDate(const expr::Date& d) {
    set(settings::kFecha, expr::DateTime::fromDate(d));
    // An empty date gives an empty year text; otherwise the year is padded to four digits, so 987
    // becomes "0987".
    std::string year = d.isEmpty() ? std::string() : std::to_string(d.year());
    while (!year.empty() && year.size() < 4) year.insert(year.begin(), '0');
    set(settings::kPeriodo, year);
    set(settings::kFecFc, d);
    set(settings::kFecCa, d);
}

std::string Session::workingYear() const {
    return text(settings::kPeriodo);
}

expr::Date Session::workingDate() const {
    return date(settings::kFecha);
}

expr::EvalOptions Session::evalOptions(const expr::FunctionTable* host) const {
    expr::EvalOptions opts;
    opts.today = today();
    opts.host = host;
    return opts;
}

}  // namespace core
