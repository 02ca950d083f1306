#include "core/session.h"

#include <string>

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
    return std::filesystem::path(text("dorumcamino"));
}

std::filesystem::path Session::dataFolder() const {
    return std::filesystem::path(text("g_camino"));
}

void Session::setWorkingDate(const expr::Date& d) {
    set("g_fecha", expr::DateTime::fromDate(d));
    std::string year = d.isEmpty() ? std::string() : std::to_string(d.year());
    while (!year.empty() && year.size() < 4) year.insert(year.begin(), '0');
    set("g_periodo", year);
    set("g_fec_fc", d);
    set("g_fec_ca", d);
}

expr::Date Session::workingDate() const {
    return date("g_fecha");
}

expr::EvalOptions Session::evalOptions(const expr::FunctionTable* host) const {
    expr::EvalOptions opts;
    opts.today = today();
    opts.host = host;
    return opts;
}

}  // namespace core
