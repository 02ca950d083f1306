#pragma once
// Small table builders of the benchmarks that lay out their own tables: field
// definitions, a fresh table, a row by field names; and the generated data
// folder of a treasury laid out by the template tables. A benchmark has no
// one to report to, so a failed step ends it.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/maintenance.h"
#include "core/session.h"
#include "core/settings.h"
#include "expr/value.h"
#include "storage/table.h"
#include "storage/transaction.h"
#include "test_support/data_folder.h"

namespace bench_tables {

inline expr::Date fecha(int y, int m, int d) {
    return *expr::Date::fromYmd(y, m, d);
}
inline storage::FieldDef C(const char* n, int w) {
    return {n, 'C', w, 0};
}
inline storage::FieldDef N(const char* n, int w, int d = 0) {
    return {n, 'N', w, d};
}
inline storage::FieldDef F(const char* n) {
    return {n, 'D', 8, 0};
}

inline std::unique_ptr<storage::Table> crear(const std::filesystem::path& dir,
                                             const std::string& nombre, const storage::Layout& l) {
    auto t = storage::Table::create(dir / (nombre + ".DBF"), l);
    if (!t) std::abort();
    return std::move(t.value());
}

inline void agregar(storage::Table& t,
                    const std::vector<std::pair<const char*, expr::Value>>& campos) {
    storage::Record r = t.blank();
    for (const auto& [n, v] : campos) r[static_cast<size_t>(t.fieldIndex(n))] = v;
    if (!t.append(r)) std::abort();
}

// The decimal text of i left-padded with zeros to `ancho`.
inline std::string ceros(long i, size_t ancho) {
    std::string s = std::to_string(i);
    return s.size() >= ancho ? s : std::string(ancho - s.size(), '0') + s;
}

inline void campo(storage::Table& t, storage::Record& r, const char* nombre, expr::Value v) {
    r[static_cast<size_t>(t.fieldIndex(nombre))] = std::move(v);
}

// A table of the template layout filled row by row in one transaction.
inline void llenar(test_support::TempDataFolder& f, const char* tabla, int filas,
                   const std::function<void(storage::Table&, storage::Record&, int)>& poner) {
    f.table(tabla);
    auto t = f.open(tabla);
    auto tx = storage::Transaction::begin(f.path());
    if (!t || !tx) std::abort();
    for (int i = 0; i < filas; ++i) {
        storage::Record r = t->blank();
        poner(*t, r, i);
        if (!t->append(r)) std::abort();
    }
    if (!tx->commit()) std::abort();
}

// A treasury's data folder, every table laid out by its template:
//  - `establecimientos` active establishments "00000" ... with `cuotas`
//    instalments, natural and legal persons in turn;
//  - `movimientos` movements spread evenly over them: per establishment, its
//    k-th movement is a charge of tax year kPrimerAnio + (k / 4) % kAnios,
//    of the concept RORAZ or AVYTA (k even or odd) and of the first or the
//    second instalment, one invoice per establishment and year; every third
//    establishment has paid the tax of every year but the last (its odd
//    rows are the payments of the RORAZ charges before them);
//  - the declared base of every year with movements, and, when `basesDe`
//    is not empty, one of that year for the general billing;
//  - the assessment sheet of `conceptos` (one rule table each, a fixed
//    value; "FORMU" charged at payment) closed by a total row; interest
//    rates of every year, the settings row, due dates of 2026 and the number
//    series of 2026;
//  - the tags the reindexing builds.
// The working date is 14/05/2026 (sesion()).
struct Tesoreria {
    static constexpr int kPrimerAnio = 2020;
    static constexpr int kAnios = 5;  // 2020 to 2024

    test_support::TempDataFolder f;

    Tesoreria(int establecimientos, int movimientos, int cuotas,
              const std::vector<std::string>& conceptos, const std::string& basesDe) {
        const int n = std::max(1, establecimientos);
        llenar(f, "ICMAE", establecimientos,
               [cuotas](storage::Table& t, storage::Record& r, int i) {
                   campo(t, r, "matricula", ceros(i, 5));
                   campo(t, r, "nombre_est", "ESTABLECIMIENTO " + ceros(i, 5));
                   campo(t, r, "num_ide_es", std::to_string(900000000 + i));
                   campo(t, r, "numero_ide", 1000 + i);
                   campo(t, r, "tipo_ident", 1 + i % 2);
                   campo(t, r, "apellidos", std::string("ROJAS DIAZ"));
                   campo(t, r, "nombres", std::string("ANA MARIA"));
                   campo(t, r, "activo", true);
                   campo(t, r, "cuotas", cuotas);
               });
        llenar(f, "ICTRAKEL", movimientos, [n](storage::Table& t, storage::Record& r, int i) {
            const int e = i % n, k = i / n;
            const int y = (k / 4) % kAnios, anio = kPrimerAnio + y;
            // A paid row pays the RORAZ charge just before it, of the same
            // invoice and due date.
            const bool pago = k % 2 == 1 && e % 3 == 0 && y < kAnios - 1;
            const bool avyta = k % 2 == 1 && !pago;
            campo(t, r, "apu_dir", ceros(e, 5));
            campo(t, r, "prdopago", anio);
            campo(t, r, "tipo", std::string(pago ? "CA" : "FC"));
            campo(t, r, "numero", "IC" + ceros(static_cast<long>(e) * kAnios + y, 6));
            campo(t, r, "comproba", "IC" + ceros(i / 4, 6));
            campo(t, r, "tipo_comp", std::string(pago ? "IN" : "NC"));
            campo(t, r, "codcon", std::string(avyta ? "AVYTA" : "RORAZ"));
            campo(t, r, "codigo", std::string("13050501"));
            campo(t, r, "emision", fecha(anio + 1, 3, 1));
            campo(t, r, "vence", fecha(anio + 1, k % 4 < 2 ? 4 : 8, 30));
            campo(t, r, "monto", expr::Decimal::fromInt(pago ? -1000 - e % 50 : 1000 + e % 50));
            campo(t, r, "orden_mov", std::string(pago ? "2" : "1"));
        });
        const int anios = kAnios + (basesDe.empty() ? 0 : 1);
        llenar(f, "ICLIQBAS", establecimientos * anios,
               [anios, basesDe](storage::Table& t, storage::Record& r, int i) {
                   const int y = i % anios;
                   const std::string periodo =
                       y < kAnios ? std::to_string(kPrimerAnio + y) : basesDe;
                   campo(t, r, "matricula", ceros(i / anios, 5));
                   campo(t, r, "periodo", periodo);
                   campo(t, r, "registro", std::string("01"));
                   campo(t, r, "ingresosbr", expr::Decimal::fromInt(1000000 + i));
                   campo(t, r, "totalbase", expr::Decimal::fromInt(100000 + i));
                   campo(t, r, "corrige", std::string("N"));
                   campo(t, r, "emision", fecha(std::atoi(periodo.c_str()) + 1, 3, 1));
               });
        std::vector<test_support::NamedRow> hoja, catalogo;
        int renglon = 0;
        const test_support::TemplateLayout regla = test_support::templateLayout("RULE");
        for (const std::string& c : conceptos) {
            const std::string alPago = c == "FORMU" ? "P" : "F";
            hoja.push_back({{"renglon", ++renglon},
                            {"actividad", c},
                            {"codcon", c},
                            {"cxcvac", std::string("13050501")},
                            {"cxcvan", std::string("13050502")},
                            {"ingvac", std::string("41050501")},
                            {"intvac", std::string("41050601")},
                            {"intvan", std::string("41050602")},
                            {"genfac", true}});
            catalogo.push_back({{"codcon", c}, {"cntblzar", alPago}, {"generar", alPago}});
            f.table("IC" + c, regla.fields,
                    {{{"vigenciad", std::string("2000")},
                      {"vigenciah", std::string("2099")},
                      {"valor", expr::Decimal::fromInt(10000 + renglon * 1001)}}},
                    regla.flavor);
        }
        hoja.push_back({{"renglon", ++renglon}, {"actividad", std::string("TOTAL=RORAZ")}});
        f.table("ICMLQPRV", hoja);
        f.table("ICCONCEP", catalogo);
        for (const char* t : {"ICACTIV", "ICMATACT", "ICCONLIQ", "ICTRACON", "ICTRAPRE", "ICTRABAN",
                              "ICDIR", "ICMATDES", "ICDESESP", "ICDESCAN"})
            f.table(t);
        std::vector<test_support::NamedRow> interes, mensual;
        for (int y = kPrimerAnio; y <= 2026; ++y)
            interes.push_back({{"periodo", std::to_string(y)},
                               {"porcentaje", expr::Decimal::fromInt(2)},
                               {"conceptos", std::string("RORAZ,AVYTA")}});
        for (int m = 1; m <= 12; ++m)
            mensual.push_back({{"periodo", std::string("2026")},
                               {"mes", m},
                               {"intereses", expr::Decimal::fromInt(2)},
                               {"conceptos", std::string("RORAZ,AVYTA")}});
        f.table("ICINTEAN", interes);
        f.table("ICDIAAC", mensual);
        f.table("ICPARAME", {{{"sdmlv", expr::Decimal::fromInt(40000)}, {"autodesc", 2}}});
        std::vector<test_support::NamedRow> fechas;
        for (int m = 1; m <= 12; ++m)
            fechas.push_back({{"cuota", m}, {"vence", fecha(2026, m, 28)}});
        f.table("ICFCHVEN", fechas);
        f.table("ICCONSEC", {{{"periodo", std::string("2026")},
                              {"numfc", std::string("IC000001")},
                              {"numnc", std::string("IC000001")},
                              {"numin", std::string("IC000001")}}});
        for (const core::TagSpec& tag : core::reindexTags()) {
            if (!f.has(tag.table)) continue;
            auto t = f.open(tag.table);
            if (!t ||
                !t->addTag({std::string(tag.name), std::string(tag.expression), tag.unique}).isOk())
                std::abort();
        }
    }

    // The process-wide settings start-up would load for this folder.
    void sesion(core::Session& s) const {
        const expr::Date hoy = fecha(2026, 5, 14);
        s.setWorkingDate(hoy);
        s.setClock([hoy] { return hoy; });
        s.set(core::settings::kCamino, f.path().string());
        s.set(core::settings::kDorumcamino, f.path().string() + "/");
        s.set(core::settings::kOrigen, std::string("\x07"));
        s.set("g_redondeo", 0);
        s.set("g_liqredondeo", 0);
        s.set("g_tipliquida", 1);
        s.set("g_liqinteres", 1);
        s.set("g_fechaliq", 2);
    }
};

}  // namespace bench_tables
