#pragma once
// A small data folder for the annulment and the reversal: ICTRAKEL and
// ICCONSEC laid out as their templates, a few establishments, movements
// given by their identifying columns, and the session's working date and
// clock fixed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/session.h"
#include "core/settings.h"
#include "core/text.h"
#include "test_support/data_folder.h"

namespace anulacion_test {

namespace fs = std::filesystem;
using test_support::NamedRow;

inline expr::Date fecha(int y, int m, int d) {
    return *expr::Date::fromYmd(y, m, d);
}

// One movement by the columns the reversal and the numbering read.
struct Mov {
    std::string matricula;
    std::string tipo;  // FC, CA, AT
    std::string tipoComp;
    std::string comproba;
    std::string numero;
    expr::Date emision;
    int anio = 0;
    const char* monto = "100";
};

class Carpeta : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder.table("ICTRAKEL");
        m_folder.table("ICCONSEC");
        m_folder.table("ICMAE", {{{"matricula", std::string("A001")},
                                  {"nombre_est", std::string("TIENDA LA ECONOMICA")}},
                                 {{"matricula", std::string("B0002")},
                                  {"nombre_est", std::string("FERRETERIA")}}});
        m_session.set(core::settings::kDorumcamino, m_folder.root().string() + "/");
        m_session.set(core::settings::kCamino, m_folder.path().string());
        fecharTrabajo(fecha(2026, 5, 14));
        m_session.setClock([] { return fecha(2026, 5, 14); });
    }
    void fecharTrabajo(const expr::Date& d) { m_session.setWorkingDate(d); }

    void mov(const Mov& m) {
        NamedRow r{{"apu_dir", m.matricula},
                   {"tipo", m.tipo},
                   {"tipo_comp", m.tipoComp},
                   {"comproba", m.comproba},
                   {"numero", m.numero},
                   {"emision", m.emision},
                   {"vence", m.emision},
                   {"codcon", std::string("RORAZ")},
                   {"monto", *expr::Decimal::parse(m.monto)}};
        if (m.anio) r.push_back({"prdopago", m.anio});
        m_folder.append("ICTRAKEL", r);
    }
    void serie(const std::string& periodo, const std::string& fc, const std::string& nc) {
        m_folder.append("ICCONSEC",
                        {{"periodo", periodo}, {"numfc", fc}, {"numnc", nc}, {"numin", fc}});
    }

    std::string texto(std::string_view tabla, const storage::Record& r, std::string_view f) const {
        expr::Value v = m_folder.field(tabla, r, f);
        return v.isText() ? core::text::trimmedRight(v.text()) : std::string();
    }
    // The visible movements as "apu_dir tipo tipo_comp comproba numero".
    std::vector<std::string> movimientos() const {
        std::vector<std::string> out;
        for (const auto& r : m_folder.rows("ICTRAKEL"))
            out.push_back(texto("ICTRAKEL", r, "apu_dir") + " " + texto("ICTRAKEL", r, "tipo") +
                          " " + texto("ICTRAKEL", r, "tipo_comp") + " " +
                          texto("ICTRAKEL", r, "comproba") + " " + texto("ICTRAKEL", r, "numero"));
        return out;
    }

    // The accounting program's month file of May, as the WIN build names it.
    void mesEnLinea(const char* mm = "05") {
        std::ofstream(m_folder.path() / (std::string("TRACON") + mm + ".DBF")) << "";
    }
    void programa() { std::ofstream(m_folder.root() / "FALMIR.EXE") << "x"; }

    test_support::TempDataFolder m_folder{test_support::TempDataFolder::InProgramRoot{false}};
    core::Session m_session;
};

}  // namespace anulacion_test
