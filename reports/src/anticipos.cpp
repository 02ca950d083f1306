/*
 * Builds and previews the advance payment print of one establishment. The calculation reads the
 * concepts, the advance factor, the establishment, its movements and its declared bases from the
 * data folder, pairs advances with bases, and derives two tables held in memory. The second table
 * takes its concept amounts from the first, so the two are built in that order. The screen class
 * must hold both table names before it prints; printing then replaces both tables on disk and runs
 * the preview over the second.
 */
#include "reports/anticipos.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "core/engine_messages.h"
#include "core/lookups/targets.h"
#include "core/report/engine.h"
#include "core/settings.h"
#include "core/text.h"
#include "lectura.h"

namespace fs = std::filesystem;
using expr::Date;
using expr::Decimal;
using expr::Value;

namespace reports {

namespace {

using detail::entero;
using detail::fecha;
using detail::numero;
using detail::texto;

// Each code must exist in the concept table before any total is computed; the later lookups by
// these names rely on that check.
constexpr const char* kOcho[] = {"RFAVO", "ANTPA", "RORAZ", "AVITA",
                                 "PESAS", "EXTEM", "RECIB", "SANMI"};

// A voucher that counts as an advance, with the tax year and issue date used to find its base.
struct Adelanto {
    std::string comproba;
    int anio = 0;
    Date emision;
};

// A declared base. The amount in favour is not printed from here; it only helps to tell two
// declarations apart.
struct Base {
    std::string periodo;
    Date emision;
    Decimal ingresos, otros, deducciones, retencion, retefavor;
    // Ties all seven fields, so two rows are duplicates only when every one of them matches.
    auto clave() const {
        return std::tie(periodo, emision, ingresos, otros, deducciones, retencion, retefavor);
    }
};

}  // namespace

// Storage failures come back as the status, while missing data comes back as a Spanish text in the
// result's error. A caller has to test both before using the tables.
storage::Result<Anticipos> calcularAnticipos(const fs::path& folder, std::string_view codigo,
                                             int anio, int liqredondeo) {
    Anticipos out;
    const std::string mat = core::text::trimmed(codigo);

    // The concepts, the eight the print names among them.
    std::vector<std::string> conceptos;
    STORAGE_TRY(detail::codigosConcepto(folder, conceptos));
    for (const char* c : kOcho)
        if (std::find(conceptos.begin(), conceptos.end(), c) == conceptos.end()) {
            out.error = std::string(anticipos::kFaltaConcepto) + c;
            return out;
        }

    // The advance multiplier: the first row of ICANTIC.
    std::optional<Decimal> factor;
    int iPor = -1;
    storage::Status st =
        detail::recorrer(folder, "ICANTIC", {{"porcentaje", &iPor}}, [&](const storage::Cursor& c) {
            // Later rows are ignored, so the first one decides the factor even when the table has
            // several.
            if (!factor) factor = numero(c, iPor);
        });
    // A missing table is let through on purpose: it ends in the same message as a table without
    // rows.
    if (!st && st.code() != storage::Code::NotFound) return st;
    if (!factor) {
        out.error = std::string(anticipos::kFaltaFactor) + "ICANTIC";
        return out;
    }

    // The establishment.
    std::optional<std::vector<Value>> est;
    int iMat = -1, iNom = -1, iIde = -1, iApe = -1, iNombres = -1, iDir = -1;
    STORAGE_TRY(detail::recorrer(folder, "ICMAE",
                                 {{"matricula", &iMat},
                                  {"nombre_est", &iNom},
                                  {"numero_ide", &iIde},
                                  {"apellidos", &iApe},
                                  {"nombres", &iNombres},
                                  {"direccion", &iDir}},
                                 [&](const storage::Cursor& c) {
                                     // The first matching row wins. These six values open each
                                     // printed row, so their order must follow the first six
                                     // fields of the print table.
                                     if (est || texto(c, iMat) != mat) return;
                                     est = std::vector<Value>{Value(mat),
                                                              Value(texto(c, iNom)),
                                                              Value(numero(c, iIde)),
                                                              Value(texto(c, iApe)),
                                                              Value(texto(c, iNombres)),
                                                              Value(texto(c, iDir))};
                                 }));

    // The advance rows and every movement of the establishment.
    struct Mov {
        std::string comproba, codcon;
        int anio;
        Decimal monto;
    };
    std::vector<Adelanto> adelantos;
    std::vector<Mov> movs;
    int iApu = -1, iTipo = -1, iComp = -1, iAnio = -1, iEmi = -1, iCc = -1, iMonto = -1;
    STORAGE_TRY(detail::recorrer(
        folder, "ICTRAKEL",
        {{"apu_dir", &iApu},
         {"tipo", &iTipo},
         {"comproba", &iComp},
         {"prdopago", &iAnio},
         {"emision", &iEmi},
         {"codcon", &iCc},
         {"monto", &iMonto}},
        [&](const storage::Cursor& c) {
            // Movements of every year are kept here; which of them count is known only once the
            // advances are paired.
            if (texto(c, iApu) != mat) return;
            const int y = entero(c, iAnio);
            movs.push_back(
                {texto(c, iComp), core::text::upperTrimmed(texto(c, iCc)), y, numero(c, iMonto)});
            const Date emi = fecha(c, iEmi);
            // An advance is issued in the requested year, for that year or the one before. With
            // 2024, a voucher issued in 2024 for 2023 qualifies, and one issued in 2023 for 2023
            // does not.
            if (core::text::upperTrimmed(texto(c, iTipo)) == "AT" && (y == anio || y == anio - 1) &&
                !emi.isEmpty() && emi.year() == anio)
                adelantos.push_back({texto(c, iComp), y, emi});
        }));
    // An unknown establishment and one without advances get the same message.
    if (!est || adelantos.empty()) {
        out.error = std::string(anticipos::kSinAnticipos);
        return out;
    }

    // The distinct declared-base rows, each paired with the advances of its
    // year and issue date.
    std::vector<Base> bases;
    int iBm = -1, iPer = -1, iBe = -1, iIng = -1, iOtr = -1, iDed = -1, iRet = -1, iFav = -1;
    STORAGE_TRY(detail::recorrer(folder, "ICLIQBAS",
                                 {{"matricula", &iBm},
                                  {"periodo", &iPer},
                                  {"emision", &iBe},
                                  {"ingresosbr", &iIng},
                                  {"otrosingre", &iOtr},
                                  {"deduccione", &iDed},
                                  {"retencion", &iRet},
                                  {"retefavor", &iFav}},
                                 [&](const storage::Cursor& c) {
                                     if (texto(c, iBm) != mat) return;
                                     Base b{texto(c, iPer),  fecha(c, iBe),   numero(c, iIng),
                                            numero(c, iOtr), numero(c, iDed), numero(c, iRet),
                                            numero(c, iFav)};
                                     // A repeated declaration would otherwise pair again with the
                                     // same advance and print its row twice.
                                     for (const Base& o : bases)
                                         if (o.clave() == b.clave()) return;
                                     bases.push_back(std::move(b));
                                 }));
    // The pairs point into the two vectors, so neither may grow or be reordered from here on.
    std::vector<std::pair<const Adelanto*, const Base*>> pares;
    for (const Base& b : bases)
        for (const Adelanto& a : adelantos)
            if (std::to_string(a.anio) == b.periodo && a.emision == b.emision)
                pares.push_back({&a, &b});

    // TMPCAMPOS: the movements of the pairs' vouchers, by tax year.
    Resultado& t = out.tmpcampos;
    t.fields = {{"MATRICULA", 'C', 5, 0}, {"PERIODO", 'N', 4, 0}};
    t.columns = {"Matricula", "Periodo"};
    std::map<std::string, size_t> columnaDe;
    for (const auto& cod : conceptos) {
        // The position is taken before the field is added, so it is the index of this concept's
        // cell in each row. The map keeps the plain code even when the field name gets a prefix.
        columnaDe[cod] = t.fields.size();
        // A field name cannot begin with a digit, so a code such as "01" becomes "_01"; the
        // spreadsheet caption keeps "01".
        t.fields.push_back({cod[0] >= '0' && cod[0] <= '9' ? "_" + cod : cod, 'N', 17, 2});
        t.columns.push_back(cod);
    }
    // Being a set, it lets a voucher shared by several pairs add its movements only once.
    std::set<std::pair<std::string, int>> vales;
    for (const auto& [a, b] : pares) vales.insert({a->comproba, a->anio});
    // Rows are appended at the first movement of their year, so sorting by year is what puts them
    // in ascending order.
    std::stable_sort(movs.begin(), movs.end(),
                     [](const Mov& x, const Mov& y) { return x.anio < y.anio; });
    std::map<int, size_t> filaDe;
    for (const Mov& m : movs) {
        if (!vales.count({m.comproba, m.anio})) continue;
        auto col = columnaDe.find(m.codcon);
        if (col == columnaDe.end()) continue;
        // The row count is read before the append, so a new year gets the index of the row about
        // to be added; a known year keeps its own.
        auto [it, nuevo] = filaDe.emplace(m.anio, t.rows.size());
        if (nuevo) {
            // Every concept starts at zero rather than blank, because the sum below reads the cell
            // before writing it.
            std::vector<core::xls::Cell> f = {Value(mat), Value(m.anio)};
            while (f.size() < t.fields.size()) f.push_back(Value(Decimal{}));
            t.rows.push_back(std::move(f));
        }
        auto& cell = t.rows[it->second][col->second];
        // Amounts keep their sign: movements of 100 and -30 on one concept leave 70.
        cell = Value(cell->number() + m.monto);
    }

    // TmpFactura: one row per pair.
    Resultado& f = out.factura;
    f.fields = {{"APU_DIR", 'C', 5, 0},    {"NOMBRE_EST", 'C', 60, 0}, {"NUMERO_IDE", 'N', 20, 0},
                {"APELLIDOS", 'C', 25, 0}, {"NOMBRES", 'C', 40, 0},    {"DIRECCION", 'C', 100, 0},
                {"PRDOPAGO", 'N', 4, 0},   {"TOTALBASE", 'N', 17, 2},  {"DEDUCCIONE", 'N', 17, 2},
                {"RTICA", 'N', 17, 2},     {"EMISION_A", 'D', 8, 0},   {"RFAVO", 'N', 17, 2},
                {"ANTIC", 'N', 17, 2},     {"ANTPA", 'N', 17, 2},      {"RORAZ", 'N', 17, 2},
                {"AVITA", 'N', 17, 2},     {"PESAS", 'N', 17, 2},      {"EXTEM", 'N', 17, 2},
                {"RECIB", 'N', 17, 2},     {"SANMI", 'N', 17, 2}};
    f.columns = {"apu_dir",   "nombre_est", "numero_ide", "apellidos",  "nombres",
                 "direccion", "prdopago",   "totalbase",  "deduccione", "rtica",
                 "emision_a", "rfavo",      "antic",      "antpa",      "roraz",
                 "avita",     "pesas",      "extem",      "recib",      "sanmi"};
    for (const auto& [a, b] : pares) {
        auto fila = filaDe.find(a->anio);
        // Reads the year's total from the first table, or zero when no movement made a row for
        // that year. Pairs of the same year therefore show the same concept amounts.
        auto monto = [&](const char* cod) {
            if (fila == filaDe.end()) return Decimal{};
            const auto& cell = t.rows[fila->second][columnaDe.at(cod)];
            return cell ? cell->number() : Decimal{};
        };
        // The declared withholding is added to the concept total, and the sum feeds both its own
        // column and the advance. With 1000 of movements, 50 withheld and a factor of 0.4, the
        // column shows 1050 and the advance is 420 before rounding.
        const Decimal roraz = monto("RORAZ") + b->retencion;
        std::vector<core::xls::Cell> r(est->begin(), est->end());
        // Fourteen values follow the six of the establishment and must stay in the order of the
        // fields above, since cells are matched by position.
        r.insert(r.end(), {Value(a->anio), Value(b->ingresos + b->otros), Value(b->deducciones),
                           Value(b->retencion), Value(a->emision), Value(monto("RFAVO")),
                           Value((roraz * *factor).round(liqredondeo)), Value(monto("ANTPA")),
                           Value(roraz), Value(monto("AVITA")), Value(monto("PESAS")),
                           Value(monto("EXTEM")), Value(monto("RECIB")), Value(monto("SANMI"))});
        f.rows.push_back(std::move(r));
    }
    return out;
}

ImpresionAnticipos::ImpresionAnticipos(core::Context& ctx) : m_ctx(ctx) {}

bool ImpresionAnticipos::abrir() {
    const fs::path folder = m_ctx.session.dataFolder();
    m_hold = retener(folder, anticipos::kTabla, anticipos::kTabla);
    // The second hold is tried only after the first succeeds, so the loop below reports the one
    // that was actually refused.
    if (m_hold) m_holdFactura = retener(folder, "TMPFACTURA", anticipos::kFactura);
    for (Retencion* h : {&m_hold, &m_holdFactura})
        if (!*h) {
            m_ctx.dialogs.stop(h->error);
            return false;
        }
    m_ctx.session.set(core::settings::kF4de, std::string(core::lookups::f4de::kFichasliq));
    return true;
}

// Checks and calculation come first, so a refusal leaves the stored tables untouched. The two
// callbacks enclose the preview alone: neither runs after an earlier failure, and the second runs
// even when the preview reports false.
bool ImpresionAnticipos::imprimir(const std::function<void()>& antes,
                                  const std::function<void()>& despues) {
    if (core::text::trimmed(matricula).empty()) {
        m_ctx.dialogs.stop(anticipos::kSinMatricula);
        return false;
    }
    const fs::path folder = m_ctx.session.dataFolder();
    // The working year is text in the session; one that is not a number becomes 0.
    auto r = calcularAnticipos(folder, matricula, anio(m_ctx.session.workingYear()),
                               core::settings::liqredondeo(m_ctx.session));
    if (!r) {
        m_ctx.dialogs.stop(core::tableError(anticipos::kFactura, r.status()));
        return false;
    }
    if (!r->error.empty()) {
        m_ctx.dialogs.stop(r->error);
        return false;
    }
    // Both tables are written before the preview starts, as the layout is run over the stored one.
    for (const auto& [tabla, res] : {std::pair{anticipos::kTabla, &r->tmpcampos},
                                     std::pair{anticipos::kFactura, &r->factura}}) {
        storage::Status st = reemplazarTabla(folder, tabla, *res);
        if (!st) {
            m_ctx.dialogs.stop(core::tableError(tabla, st));
            return false;
        }
    }
    if (antes) antes();
    core::report::RunOptions opts;
    opts.table = std::string(anticipos::kFactura);
    const bool ok = core::report::previewNamed(m_ctx, anticipos::kLayout, opts);
    if (despues) despues();
    return ok;
}

}  // namespace reports
