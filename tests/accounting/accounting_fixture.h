#pragma once
// A temporary program root with a data folder whose path holds a blank, the
// staging tables in their template layouts, and a session pointing at both.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "billing/accounting.h"
#include "core/session.h"
#include "storage/table.h"
#include "test_support/temp_dir.h"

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

// The columns the staging tables share, as their templates lay them out.
inline Layout commonColumns(int codigoWidth) {
    return {{"CODIGO", 'C', codigoWidth, 0}, {"MONTO", 'N', 17, 2},    {"TIPO_COMP", 'C', 2, 0},
            {"COMPROBA", 'C', 8, 0},         {"FECHA_COM", 'D', 8, 0}, {"TIPO", 'C', 2, 0},
            {"NUMERO", 'C', 8, 0},           {"CTA_DIR", 'C', 5, 0},   {"DETALLE", 'C', 100, 0},
            {"ORIGEN", 'C', 20, 0}};
}

inline Layout tailColumns() {
    return {{"TIPO_OPER", 'C', 2, 0}, {"IMPR", 'C', 1, 0},       {"VENCE", 'D', 8, 0},
            {"COD_PRD", 'C', 40, 0},  {"COD_PRC", 'C', 40, 0},   {"COD_PRDO", 'C', 40, 0},
            {"COD_PRCO", 'C', 40, 0}, {"COD_PRDOC", 'C', 40, 0}, {"COD_PRCOC", 'C', 40, 0},
            {"HORA", 'C', 8, 0},      {"TIPO_CTA", 'C', 1, 0},   {"FORMA_PRE", 'C', 1, 0},
            {"CTA_NATU", 'C', 1, 0},  {"FEC_FAC", 'D', 8, 0},    {"CODCON", 'C', 5, 0}};
}

inline Layout concat(Layout a, const Layout& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Layout traconLayout() {
    Layout l = commonColumns(20);
    l.push_back({"NIT", 'C', 15, 0});
    l = concat(l, tailColumns());
    l.push_back({"HORA2", 'C', 8, 0});
    return l;
}
inline Layout trapreLayout() {
    return concat(commonColumns(40), tailColumns());
}
inline Layout trabanLayout() {
    return concat(concat(commonColumns(20), tailColumns()),
                  {{"DIA", 'C', 2, 0}, {"MES", 'C', 2, 0}, {"ANO", 'C', 4, 0}});
}
// The directory of persons as the program keeps it (QXDIR); the staged one
// (ICDIR) adds a memo of notes.
inline Layout qxdirLayout() {
    return {{"CLAVE", 'C', 20, 0},   {"NOMBRE", 'C', 60, 0}, {"OBSERVA", 'C', 60, 0},
            {"DIREC1", 'C', 100, 0}, {"TLF1", 'C', 10, 0},   {"TLF2", 'C', 10, 0},
            {"DIREC4", 'C', 20, 0},  {"REGIMEN", 'C', 1, 0}, {"AGENRETE", 'C', 1, 0},
            {"AUTORETE", 'C', 1, 0}};
}
inline Layout icdirLayout() {
    return concat(qxdirLayout(), {{"NOTAS", 'M', 10, 0}});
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
        std::string s = v.text();
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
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
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(a[i])) !=
                std::toupper(static_cast<unsigned char>(b[i])))
                return false;
        return true;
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
        m_root = m_tmp.path() / "root";
        m_data = m_root / "Datos Municipio";  // a blank in the path on purpose
        fs::create_directories(m_data);
        make("ICTRACON.DBF", traconLayout());
        make("ICTRAPRE.DBF", trapreLayout());
        make("ICTRABAN.DBF", trabanLayout());
        make("ICDIR.DBF", icdirLayout(), storage::Flavor::DBase3);
        m_session.set("dorumcamino", m_root.string() + "/");
        m_session.set("g_camino", m_data.string());
        m_session.set("g_origen", "7");
        m_session.setWorkingDate(ymd(2026, 5, 14));
        m_session.setClock([] { return ymd(2026, 5, 14); });
    }

    // Empty staging tables again, for one case of a table of cases.
    void freshStagingTables() {
        fs::remove_all(m_data);
        SetUp();
    }

    void make(const std::string& name, const Layout& layout,
              storage::Flavor f = storage::Flavor::FoxPro2) {
        auto t = storage::Table::create(m_data / name, layout, f);
        ASSERT_TRUE(t.isOk()) << name << ": " << t.status().message();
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

    test_support::TempDir m_tmp;
    fs::path m_root, m_data;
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
