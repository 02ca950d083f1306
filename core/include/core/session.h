#pragma once
// The process-wide settings of one run: the g_ values, the working date, the
// module code, the lookup selectors and any other named variable that screens
// share. One Session is created at start-up and handed to every screen; the
// same names are visible to the stored expressions through scope().
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "expr/expr.h"

namespace core {

class Session {
public:
    Session();

    // Named variables, case-insensitive ("g_redondeo", "G_AÑODESCUENTO", "F4DE").
    void set(std::string_view name, expr::Value v);
    // Removes a name (the dispatch's `modulo` once a routine has returned).
    void erase(std::string_view name);
    const expr::Value* get(std::string_view name) const;
    bool has(std::string_view name) const { return get(name) != nullptr; }
    // Typed reads with a default when the name is missing or of another type.
    std::string text(std::string_view name, std::string_view def = {}) const;
    expr::Decimal number(std::string_view name, expr::Decimal def = {}) const;
    int integer(std::string_view name, int def = 0) const;
    expr::Date date(std::string_view name) const;
    bool logical(std::string_view name, bool def = false) const;

    // The variables as a scope of the stored-expression language.
    const expr::MapScope& scope() const { return m_vars; }
    expr::MapScope& scope() { return m_vars; }

    // Folders: dorumcamino (program root, trailing separator in the text form)
    // and g_camino (data folder).
    std::filesystem::path programRoot() const;
    std::filesystem::path dataFolder() const;

    // The working date control: sets g_fecha (date-time at midnight),
    // g_periodo (four-digit year text), g_fec_fc and g_fec_ca.
    void setWorkingDate(const expr::Date& d);
    expr::Date workingDate() const;   // date part of g_fecha
    std::string workingYear() const;  // g_periodo

    // The clock, injected so that nothing depends on the machine's date.
    void setClock(std::function<expr::Date()> today) { m_today = std::move(today); }
    expr::Date today() const { return m_today ? m_today() : expr::Date{}; }

    // Evaluation options for stored expressions run under this session.
    expr::EvalOptions evalOptions(const expr::FunctionTable* host = nullptr) const;

private:
    expr::MapScope m_vars;
    std::function<expr::Date()> m_today;
};

}  // namespace core
