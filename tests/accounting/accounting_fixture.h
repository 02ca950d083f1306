#pragma once
// The shared temporary data folder, in a program root and with a blank in its
// path, holding the staging tables in their template layouts, and a session
// pointing at both.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "billing/accounting.h"
#include "core/session.h"
#include "core/settings.h"
#include "core/text.h"
#include "storage/table.h"
#include "test_support/data_folder.h"

namespace accounting_test {

namespace fs = std::filesystem;
using expr::Date;
using expr::Decimal;
using expr::Value;
using storage::Layout;

inline Decimal dec(const char* s) {
    return *Decimal::parse(s);
}
inline Date ymd(int y, int m, int d) {
    return *Date::fromYmd(y, m, d);
}

// The directory of persons as the accounting program keeps it (QXDIR),
// which has no template of ours.
inline Layout qxdirLayout() {
    return {{"CLAVE", 'C', 20, 0},   {"NOMBRE", 'C', 60, 0}, {"OBSERVA", 'C', 60, 0},
            {"DIREC1", 'C', 100, 0}, {"TLF1", 'C', 10, 0},   {"TLF2", 'C', 10, 0},
            {"DIREC4", 'C', 20, 0},  {"REGIMEN", 'C', 1, 0}, {"AGENRETE", 'C', 1, 0},
            {"AUTORETE", 'C', 1, 0}};
}
inline Layout qxintpreLayout() {
    return {{"CONTA_PART", 'C', 20, 0}, {"CONTA_CO2", 'C', 40, 0}, {"CONTA_CO3", 'C', 40, 0}};
}

// A visible row of a table as field name -> value, for readable checks.
class Row {
public:
    Row(const storage::Layout& layout, const storage::Record& rec) : m_layout(layout), m_rec(rec) {}
    const Value& get(std::string_view name) const {
        for (size_t i = 0; i < m_layout.size(); ++i)
            if (eq(m_layout[i].name, name)) return m_rec[i];
        ADD_FAILURE() << "no field " << name;
        static const Value none;
        return none;
    }
    std::string text(std::string_view name) const {
        const Value& v = get(name);
        if (!v.isText()) return "<not text>";
        return core::text::trimmedRight(v.text());
    }
    Decimal number(std::string_view name) const {
        const Value& v = get(name);
        return v.isNumber() ? v.number() : Decimal();
    }
    Date date(std::string_view name) const {
        const Value& v = get(name);
        return v.isDate() ? v.date() : Date();
    }

private:
    static bool eq(std::string_view a, std::string_view b) {
        return core::text::upper(a) == core::text::upper(b);
    }
    storage::Layout m_layout;
    storage::Record m_rec;
};

inline std::vector<Row> rowsOf(const fs::path& folder, std::string_view table) {
    std::vector<Row> rows;
    auto path = storage::findFile(folder, table);
    if (!path) {
        ADD_FAILURE() << "no table " << table << " in " << folder;
        return rows;
    }
    auto layout = storage::readLayout(*path);
    if (!layout) {
        ADD_FAILURE() << layout.status().message();
        return rows;
    }
    for (const storage::Record& r : test_support::readRows(*path)) rows.emplace_back(*layout, r);
    return rows;
}

class AccountingFolder : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* t : {"ICTRACON", "ICTRAPRE", "ICTRABAN", "ICDIR"}) m_folder.table(t);
        m_session.set(core::settings::kDorumcamino, m_root.string() + "/");
        m_session.set(core::settings::kCamino, m_data.string());
        m_session.set(core::settings::kOrigen, "7");
        m_session.setWorkingDate(ymd(2026, 5, 14));
        m_session.setClock([] { return ymd(2026, 5, 14); });
    }

    // Empty staging tables again, for one case of a table of cases.
    void freshStagingTables() {
        fs::remove_all(m_data);
        fs::create_directories(m_data);
        SetUp();
    }

    // A table of a layout given here (the accounting program's own tables).
    void make(const std::string& name, const Layout& layout) {
        m_folder.table(fs::path(name).stem().string(), layout);
    }

    // An empty file in the program root under the given name.
    void placeProgram(const std::string& name) { std::ofstream(m_root / name) << "x"; }

    billing::HandOverContext context() const {
        return billing::HandOverContext::fromSession(m_session);
    }

    std::unique_ptr<billing::Staging> begin() {
        auto s = billing::Staging::begin(context());
        EXPECT_TRUE(s.isOk()) << s.status().message();
        return s.isOk() ? std::move(s).value() : nullptr;
    }

    std::vector<Row> rows(std::string_view table) const { return rowsOf(m_data, table); }

    // "Datos Municipio": a blank in the path on purpose.
    test_support::TempDataFolder m_folder{
        test_support::TempDataFolder::InProgramRoot{false, "Datos Municipio"}};
    fs::path m_root = m_folder.root(), m_data = m_folder.path();
    core::Session m_session;
};

// A charge as billing writes it.
inline billing::StagedCharge charge(const std::string& codcon, const char* monto, int cuota) {
    billing::StagedCharge c;
    c.codigo = "1305";
    c.conta_cont = "4105";
    c.monto = dec(monto);
    c.comproba = "IC000031";
    c.emision = ymd(2026, 5, 14);
    c.numero = "IC000017";
    c.matricula = "A0001";
    c.detalle = "Impuesto " + codcon;
    c.nit = "  900123456-7 ";
    c.vence = ymd(2026, 5 + cuota, 30);
    c.budget = {"1101", "1102", "", "", "", ""};
    c.hora = "10:15:00";
    c.codcon = codcon;
    return c;
}

// A payment line as payment posting stages it: receivable, interest,
// discount, cash and budget legs.
inline billing::Movimiento paymentLine() {
    billing::Movimiento m;
    m.apu_dir = "A0001";
    m.emision = ymd(2026, 5, 14);
    m.codigo = "1305";
    m.comproba = "IC000050";
    m.codcon = "RORAZ";
    m.monto = dec("-1000");
    m.numero = "IC000017";
    m.cod_int = "4110";
    m.interes = dec("120");
    m.codigo_ban = "1105";
    m.tipo_ban = "FE";
    m.monto_ban = dec("1070");
    m.detall_ban = "Efectivo";
    m.de = dec("50");
    m.cod_de = "5305";
    m.tipo = "CA";
    m.detalle = "Pago Impuesto";
    m.tipo_oper = "FC";
    m.budget = {"1101", "1102", "", "", "", ""};
    return m;
}

}  // namespace accounting_test
