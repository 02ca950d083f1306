/*
 * Runs the cash, activity and balance report screens, and works out the debtors' balance export.
 * The report screens pass their choices through session variables and then preview a layout by
 * name, so the variables must be set before the preview starts. The export takes another path:
 * OpcionesReporte::exportar fills ParametrosMorosos, calcularMorosos builds the rows in memory
 * from four tables, and escribir puts them in the data folder. The report heading lives from the
 * constructor to cerrar, which saves it.
 */
#include "reports/caja.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "core/engine_messages.h"
#include "core/files.h"
#include "core/report/engine.h"
#include "core/settings.h"
#include "core/text.h"
#include "lectura.h"
#include "reports/nomreport.h"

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

Date hoy(const core::Session& s) {
    return s.today();
}

Value fechaValor(const Date& d) {
    return Value(d);
}

}  // namespace

// ---- cash --------------------------------------------------------------------

CuadreCaja::CuadreCaja(core::Context& ctx) : m_ctx(ctx) {
    // Both ends of the range start at today's date, so accepting without changes covers a single
    // day.
    desde = hasta = hoy(ctx.session);
}

bool CuadreCaja::aceptar() {
    m_ctx.session.set(var::kFecDesde, fechaValor(desde));
    m_ctx.session.set(var::kFecHasta, fechaValor(hasta));
    m_ctx.session.set(var::kObservaciones, observaciones);
    return core::report::previewNamed(m_ctx, caja::kLayout);
}

// ---- activity listing ----------------------------------------------------------

bool ListadoActividad::aceptar() {
    // The layout gets the type and code from the session, so both are set before the preview.
    m_ctx.session.set(var::kTipoactividad, tipo);
    m_ctx.session.set(var::kCodactividad, codigo);
    return core::report::previewNamed(m_ctx, listado::kLayout);
}

// ---- debtors' balance export ---------------------------------------------------

namespace {

// One ICTRAKEL row that has passed the concept and year filters of leerMovimientos.
struct Movimiento {
    std::string cuenta, factura, codcon;
    int anio = 0;
    Decimal monto;
    Date vence;
};

struct Propietario {
    std::string nombres, apellidos, establec, direccion;
    Decimal documento;
};

struct Tasa {
    Decimal porcentaje;
    std::string conceptos;
    // Stays false when ICINTEAN has no record, and interes then gives 0 for every movement.
    bool hay = false;
};

// Columns of TMPCAMPOS before the concepts.
enum Col {
    // The order must match the first nine entries of r.fields and r.columns in calcularMorosos,
    // because cells are filled by these positions.
    cCuentapre,
    cNombres,
    cApellidos,
    cEstablec,
    cDocumento,
    cDireccion,
    cPeriodo,
    cInteres,
    cVence,
    kFijas
};

// If either end is empty there is no limit at all, not even by the end that was given. Reversed
// ends are swapped, and both count as inside. The comparison is between texts.
bool enRango(const std::string& cuenta, std::string a, std::string b) {
    if (a.empty() || b.empty()) return true;
    if (b < a) std::swap(a, b);
    return cuenta >= a && cuenta <= b;
}

// Months from the due date's month to the last date's, both counted.
int meses(const Date& vence, const Date& hasta) {
    // From November 2023 to February 2024 this gives 12 + 2 - 11 + 1 = 4. Days play no part, so a
    // due date in the same month as the last date already counts as 1.
    return (hasta.year() - vence.year()) * 12 + hasta.month() - vence.month() + 1;
}

// Interest of one movement up to p.fHasta. It is 0 when there is no rate record or when the
// concept code does not appear in the rate's list; both texts are in capitals, so the search does
// not depend on how they were typed.
Decimal interes(const Movimiento& m, const Tasa& t, const ParametrosMorosos& p) {
    if (!t.hay || m.codcon.empty() || t.conceptos.find(m.codcon) == std::string::npos) return {};
    // A movement not yet due, or without a due date, bears nothing.
    if (m.vence.isEmpty() || p.fHasta.isEmpty() || m.vence > p.fHasta) return {};
    Decimal v;
    if (p.liqinteres == 1) {
        const int dias = p.fHasta.days() - m.vence.days();
        // The divisor 3000 is 100 for the percentage times 30 days for a month: 2 percent on
        // 100000 for 45 days gives 2 * 100000 * 45 / 3000 = 3000. A movement due on the last date
        // itself has 0 days and bears nothing.
        v = t.porcentaje * m.monto * Decimal::fromInt(dias) / Decimal::fromInt(3000);
    } else {
        // By whole months, 2 percent on 100000 over 4 counted months gives 8000. Here a movement
        // due on the last date bears one full month.
        v = t.porcentaje * m.monto / Decimal::fromInt(100) *
            Decimal::fromInt(meses(m.vence, p.fHasta));
    }
    v = v.round(p.redondeo);
    // Credits have negative amounts and would give negative interest; they count as 0, so a credit
    // does not lower the interest of the charge it pays.
    return v.sign() < 0 ? Decimal{} : v;
}

storage::Status leerTasa(const fs::path& folder, Tasa& t) {
    int iPor = -1, iCon = -1;
    return detail::recorrer(folder, "ICINTEAN", {{"porcentaje", &iPor}, {"conceptos", &iCon}},
                            [&](const storage::Cursor& c) {
                                // Only the first record sets the rate; the rest are passed over.
                                if (t.hay) return;
                                t.porcentaje = numero(c, iPor);
                                t.conceptos = core::text::upper(texto(c, iCon));
                                t.hay = true;
                            });
}

storage::Status leerMovimientos(const fs::path& folder, const ParametrosMorosos& p,
                                const std::vector<std::string>& conceptos,
                                std::vector<Movimiento>& out) {
    int iApu = -1, iNum = -1, iCod = -1, iAnio = -1, iMonto = -1, iVence = -1;
    return detail::recorrer(
        folder, "ICTRAKEL",
        {{"apu_dir", &iApu},
         {"numero", &iNum},
         {"codcon", &iCod},
         {"prdopago", &iAnio},
         {"monto", &iMonto},
         {"vence", &iVence}},
        [&](const storage::Cursor& c) {
            Movimiento m;
            m.codcon = core::text::upperTrimmed(texto(c, iCod));
            // Movements of concepts outside the list are dropped here. calcularMorosos relies on
            // this when it looks up the column of each code.
            if (std::find(conceptos.begin(), conceptos.end(), m.codcon) == conceptos.end()) return;
            m.anio = entero(c, iAnio);
            if (m.anio < p.desde || m.anio > p.hasta) return;
            m.cuenta = texto(c, iApu);
            m.factura = texto(c, iNum);
            m.monto = numero(c, iMonto);
            m.vence = fecha(c, iVence);
            out.push_back(std::move(m));
        });
}

storage::Status leerPropietarios(const fs::path& folder, std::map<std::string, Propietario>& out) {
    int iMat = -1, iNom = -1, iApe = -1, iEst = -1, iDir = -1, iIde = -1;
    return detail::recorrer(folder, "ICMAE",
                            {{"matricula", &iMat},
                             {"nombres", &iNom},
                             {"apellidos", &iApe},
                             {"nombre_est", &iEst},
                             {"direccion", &iDir},
                             {"numero_ide", &iIde}},
                            [&](const storage::Cursor& c) {
                                Propietario e{texto(c, iNom), texto(c, iApe), texto(c, iEst),
                                              texto(c, iDir), numero(c, iIde)};
                                // emplace keeps the first owner record found for a matricula.
                                out.emplace(texto(c, iMat), std::move(e));
                            });
}

}  // namespace

// Builds one row per account and year, with a column per concept and the interest added up. The
// concepts are read first because leerMovimientos filters by them; a failed read ends the
// calculation with its status.
storage::Result<Resultado> calcularMorosos(const fs::path& folder, const ParametrosMorosos& p) {
    std::vector<std::string> conceptos;
    Tasa tasa;
    std::vector<Movimiento> movs;
    std::map<std::string, Propietario> propietarios;
    STORAGE_TRY(detail::codigosConcepto(folder, conceptos, true));
    STORAGE_TRY(leerTasa(folder, tasa));
    STORAGE_TRY(leerMovimientos(folder, p, conceptos, movs));
    STORAGE_TRY(leerPropietarios(folder, propietarios));

    Resultado r;
    r.fields = {{"CUENTAPRE", 'C', 5, 0}, {"NOMBRES", 'C', 40, 0},   {"APELLIDOS", 'C', 25, 0},
                {"ESTABLEC", 'C', 60, 0}, {"DOCUMENTO", 'N', 20, 0}, {"DIRECCION", 'C', 100, 0},
                {"PERIODO", 'N', 4, 0},   {"INTERES", 'N', 17, 2},   {"VENCE", 'D', 8, 0}};
    r.columns = {"Cuentapre", "Nombres", "Apellidos", "Establec", "Documento",
                 "Direccion", "Periodo", "Interes",   "Vence"};
    std::map<std::string, size_t> columnaDe;
    for (const auto& cod : conceptos) {
        columnaDe[cod] = r.fields.size();
        // A field name starts with a letter or "_"; the file keeps the code.
        std::string campo = cod;
        if (campo[0] >= '0' && campo[0] <= '9') campo = "_" + campo;
        r.fields.push_back({campo, 'N', 17, 2});
        r.columns.push_back(cod);
    }

    // The open invoices: account, invoice and concept summing above zero.
    using Grupo = std::tuple<std::string, std::string, std::string>;
    std::map<Grupo, Decimal> sumas;
    // The sums see only movements within the chosen years. Amounts of 80000 and -80000 in one
    // group give 0 and both are left out below; 80000 and -30000 give 50000 and both stay, so the
    // row shows the net amount.
    for (const Movimiento& m : movs) sumas[{m.cuenta, m.factura, m.codcon}] += m.monto;

    // These point into movs, which must not grow or be reordered from here on.
    std::vector<const Movimiento*> leidos;
    for (const Movimiento& m : movs) {
        if (sumas[{m.cuenta, m.factura, m.codcon}].sign() <= 0) continue;
        if (!enRango(m.cuenta, core::text::trimmed(p.cuenta1), core::text::trimmed(p.cuenta2)))
            continue;
        // Accounts without an owner record are left out, which is what lets propietarios.at
        // succeed further down.
        if (!propietarios.count(m.cuenta)) continue;
        leidos.push_back(&m);
    }
    // Brings the movements of one account and year together, as the loop below starts a row
    // whenever either changes. The stable sort keeps the table's order within a group, so VENCE
    // comes from the first movement read.
    std::stable_sort(leidos.begin(), leidos.end(), [](const Movimiento* a, const Movimiento* b) {
        return std::tie(a->cuenta, a->anio) < std::tie(b->cuenta, b->anio);
    });

    const Movimiento* previo = nullptr;
    for (const Movimiento* m : leidos) {
        const Decimal i = interes(*m, tasa, p);
        if (!previo || previo->cuenta != m->cuenta || previo->anio != m->anio) {
            const Propietario& e = propietarios.at(m->cuenta);
            std::vector<core::xls::Cell> f(r.fields.size());
            f[cCuentapre] = m->cuenta;
            f[cNombres] = e.nombres;
            f[cApellidos] = e.apellidos;
            f[cEstablec] = e.establec;
            f[cDocumento] = e.documento;
            f[cDireccion] = e.direccion;
            f[cPeriodo] = Value(m->anio);
            // The interest and concept cells need a number before the loop reads them back to add
            // to them; an unset cell has none.
            f[cInteres] = Decimal{};
            f[cVence] = Value(m->vence);
            for (const auto& [cod, col] : columnaDe) f[col] = Decimal{};
            r.rows.push_back(std::move(f));
        }
        auto& fila = r.rows.back();
        fila[columnaDe.at(m->codcon)] = fila[columnaDe.at(m->codcon)]->number() + m->monto;
        fila[cInteres] = fila[cInteres]->number() + i;
        previo = m;
    }
    return r;
}

// ---- options -------------------------------------------------------------------

OpcionesReporte::OpcionesReporte(core::Context& ctx, std::string carpetaEstados)
    : m_ctx(ctx), m_folder(ctx.session.dataFolder()), m_carpetaEstados(std::move(carpetaEstados)) {
    hasta = hoy(ctx.session);
    vigenciaDesde = vigenciaHasta = hasta.isEmpty() ? 0 : hasta.year();
    // m_reporte is the heading to be saved and encabezado the one being edited. They part until
    // aceptar copies the edit over, so a change that was never accepted is not saved by cerrar.
    m_reporte = leerNomreport(m_folder, opciones::kEncabezadoInicial);
    encabezado = m_reporte;
}

// Choosing a report also resets its starting date: today for the net balance and the account
// statement, empty for the collection list. The balance export leaves the date as it was, and an
// unknown option changes nothing.
void OpcionesReporte::elegir(int opcion) {
    if (opcion < kSaldoCartera || opcion > kRelacionCobro) return;
    m_opcion = opcion;
    if (opcion == kSaldoNeto || opcion == kEstadoCuenta)
        desde = hoy(m_ctx.session);
    else if (opcion == kRelacionCobro)
        desde = Date{};
}

bool OpcionesReporte::aceptar() {
    core::Session& s = m_ctx.session;
    s.set(var::kFDesde, Value(desde));
    s.set(var::kFHasta, Value(hasta));
    s.set(var::kDesde, vigenciaDesde);
    s.set(var::kHasta, vigenciaHasta);
    s.set(var::kCodigo1, core::text::trimmed(cuentaDesde));
    s.set(var::kCodigo2, core::text::trimmed(cuentaHasta));
    s.set(var::kReporte, encabezado);
    s.set(var::kNombreexcel, nombreExcel);
    // Recorded ahead of the year check, so cerrar saves this heading even when the years are
    // refused.
    m_reporte = encabezado;
    if (vigenciaDesde > vigenciaHasta) {
        m_ctx.dialogs.info(opciones::kAniosAlReves);
        return false;
    }
    if (m_opcion == kSaldoCartera) return exportar();

    std::string_view layout = m_opcion == kSaldoNeto      ? opciones::kSaldoNeto
                              : m_opcion == kEstadoCuenta ? opciones::kEstadoCuenta
                                                          : opciones::kRelacionCobro;
    core::report::RunOptions opts;
    const fs::path root = s.programRoot();
    // If the folder is not found under the program root, the plain joined path is used, so the
    // preview still receives a folder to search.
    opts.extraFolders.push_back(
        core::findInFolder(root, m_carpetaEstados).value_or(root / m_carpetaEstados));
    return core::report::previewNamed(m_ctx, m_carpetaEstados + "\\" + std::string(layout), opts);
}

bool OpcionesReporte::exportar() {
    // The hold is taken on the first export and stays in m_hold, so later exports from the same
    // screen reuse it. When it fails, m_hold stays empty and the next attempt tries again.
    if (!m_hold) {
        m_hold = retener(m_folder, opciones::kTabla, opciones::kTabla);
        if (!m_hold) {
            m_ctx.dialogs.stop(m_hold.error);
            return false;
        }
    }
    ParametrosMorosos p;
    p.fHasta = hasta;
    p.desde = vigenciaDesde;
    p.hasta = vigenciaHasta;
    p.cuenta1 = cuentaDesde;
    p.cuenta2 = cuentaHasta;
    p.liqinteres = core::settings::liqinteres(m_ctx.session);
    p.redondeo = core::settings::redondeo(m_ctx.session);
    auto r = calcularMorosos(m_folder, p);
    if (!r) {
        m_ctx.dialogs.stop(core::tableError(opciones::kTabla, r.status()));
        return false;
    }
    Escrito w = escribir(m_folder, opciones::kTabla, r.value(), {}, opciones::kArchivo);
    if (!w) {
        m_ctx.dialogs.stop(w.error);
        return false;
    }
    m_ctx.dialogs.message(core::Icon::None, std::string(opciones::kSeGenero) +
                                                (m_folder / opciones::kArchivo).string());
    return true;
}

// Saves the heading once. The flag is set before the save, so after a failed save the first call
// returns false and the next one returns true without trying again; the screen can then still be
// closed.
bool OpcionesReporte::cerrar() {
    if (m_cerrado) return true;
    m_cerrado = true;
    storage::Status st = guardarNomreport(m_folder, m_reporte);
    if (!st) {
        m_ctx.dialogs.stop(core::tableError(kNomreport, st));
        return false;
    }
    return true;
}

}  // namespace reports
