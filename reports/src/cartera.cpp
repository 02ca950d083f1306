/*
 * Builds a table of outstanding balances for a range of accounts and years, then writes it out as
 * a database table and a spreadsheet. calcularCartera loads five source tables into memory, joins
 * balances to declared bases by account and year, sorts the result and walks it once to lay out
 * rows with one column per concept code. The fixed columns, the concept columns and the total
 * share one numbering, which the field list, the headings and the cells must all follow.
 * InformeCartera drives it for the user: abrir takes the hold on the output, and aceptar checks
 * the years, calculates, writes and reports.
 */
#include "reports/cartera.h"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

#include "billing/movements.h"
#include "core/engine_messages.h"
#include "core/settings.h"
#include "core/text.h"
#include "lectura.h"

namespace fs = std::filesystem;
using expr::Decimal;

namespace reports {

namespace {

using detail::entero;
using detail::numero;
using detail::texto;

// What remains owed on one concept of one invoice, summed over its movements. The account, year,
// invoice and concept together are unique, because leerSaldos builds these from a map with that
// key.
struct Saldo {
    std::string cuenta;
    int anio = 0;
    std::string factura;
    std::string codcon;
    Decimal monto;
};

// What the report prints about an account's establishment. The account number is not kept here,
// since it is the key of the map that holds these.
struct Establecimiento {
    std::string nombre, nit, direccion, propietario;
    Decimal cedula;
};

// The part of a base record that the report prints. registro tells one activity row from another
// when the walk decides where a new output row starts.
struct Base {
    std::string registro, actividad;
    Decimal ingresos, otros, deducciones, tarifa, basegravab, baseimpues, retencion, totalbase;
};

// One balance joined to one declared-base row (none when its year has none).
struct Detalle {
    // Both pointers are borrowed from the containers local to calcularCartera, so those must stay
    // alive and unchanged while the details are in use.
    const Saldo* saldo;
    const Base* base;
};

// Column positions of TempCartera.
enum Col {
    // These values index the cells of a row, so they must keep the same order as camposFijos and
    // columnasFijas. There are 18 of them, which puts the first concept column at index 18.
    cMatricula,
    cEstablec,
    cNit,
    cDireccion,
    cNombres,
    cCedula,
    cFactura,
    cVigencia,
    cCodActiv,
    cActividad,
    cIngresos,
    cOtrosIngre,
    cDeduccione,
    cTarifa,
    cBasegravab,
    cBaseImpues,
    cRetencion,
    cTotalbase,
};

// Fields of the fixed columns, in Col order. calcularCartera appends the concept fields and the
// total behind them and takes their positions from the size of this list, so a field added here
// also needs an entry in Col and in columnasFijas.
storage::Layout camposFijos() {
    return {{"MATRICULA", 'C', 5, 0},   {"ESTABLEC", 'C', 60, 0},  {"NIT", 'C', 20, 0},
            {"DIRECCION", 'C', 60, 0},  {"NOMBRES", 'C', 60, 0},   {"CEDULA", 'N', 20, 0},
            {"FACTURA", 'C', 8, 0},     {"VIGENCIA", 'N', 4, 0},   {"CODACTIV", 'C', 7, 0},
            {"ACTIVIDAD", 'C', 60, 0},  {"INGRESOS", 'N', 20, 2},  {"OTROSINGRE", 'N', 20, 2},
            {"DEDUCCIONE", 'N', 20, 2}, {"TARIFA", 'N', 5, 2},     {"BASEGRAVAB", 'N', 20, 2},
            {"BASEIMPUES", 'N', 20, 2}, {"RETENCION", 'N', 20, 2}, {"TOTALBASE", 'N', 20, 2}};
}

// Headings of the fixed columns, parallel to camposFijos by position. The list is built on the
// first call and shared afterwards; callers copy it before adding to it.
const std::vector<std::string>& columnasFijas() {
    static const std::vector<std::string> names = {
        "Matricula",  "Establec", "Nit",        "Direccion",  "Nombres",   "Cedula",
        "Factura",    "Vigencia", "CodActiv",   "Actividad",  "Ingresos",  "OtrosIngre",
        "Deduccione", "Tarifa",   "Basegravab", "BaseImpues", "Retencion", "Totalbase"};
    return names;
}

// Collects the concept codes in the order they are read, dropping blanks and repeats. That order
// becomes the order of the concept columns, and the absence of blanks lets calcularCartera look at
// a code's first character.
storage::Status leerConceptos(const fs::path& folder, std::vector<std::string>& codigos) {
    int iCod = -1;
    return detail::recorrer(folder, "ICCONCEP", {{"codcon", &iCod}}, [&](const storage::Cursor& c) {
        std::string cod = texto(c, iCod);
        if (!cod.empty() && std::find(codigos.begin(), codigos.end(), cod) == codigos.end())
            codigos.push_back(std::move(cod));
    });
}

// Adds up the movements per account, year, invoice and concept, and outputs those with a positive
// sum. Movements of 100 and -30 give a balance of 70; 100 and -100 give zero, so nothing is output
// for them.
storage::Status leerSaldos(const fs::path& folder, const Rango& rango, std::vector<Saldo>& out) {
    using Key = std::tuple<std::string, int, std::string, std::string>;
    std::map<Key, Decimal> sumas;
    // The positions start at -1 and are filled in through the pointers handed to recorrer, which
    // is why the callback captures them by reference.
    int iApu = -1, iNum = -1, iCod = -1, iAnio = -1, iMonto = -1;
    storage::Status st = detail::recorrer(
        folder, "ICTRAKEL",
        {{"apu_dir", &iApu},
         {"numero", &iNum},
         {"codcon", &iCod},
         {"prdopago", &iAnio},
         {"monto", &iMonto}},
        [&](const storage::Cursor& c) {
            const std::string cod = core::text::trimmed(c.raw(iCod));
            // Movements with this code are left out of the balances. If the code is also in
            // ICCONCEP it still gets a column, which then stays at zero.
            if (cod == cartera::kSinRecargo) return;
            const int anio = entero(c, iAnio);
            if (anio < rango.anioDesde || anio > rango.anioHasta) return;
            std::string cuenta = core::text::trimmed(c.raw(iApu));
            if (!cuentaEnRango(cuenta, rango)) return;
            sumas[Key{std::move(cuenta), anio, texto(c, iNum), cod}] += numero(c, iMonto);
        });
    if (!st) return st;
    // The sign can be judged only now, when all the movements of a key have been added; testing
    // single movements would drop the negative ones that reduce a balance.
    for (auto& [k, monto] : sumas)
        if (monto.sign() > 0)
            out.push_back({std::get<0>(k), std::get<1>(k), std::get<2>(k), std::get<3>(k), monto});
    return {};
}

// Maps each account number to its establishment data.
storage::Status leerEstablecimientos(const fs::path& folder,
                                     std::map<std::string, Establecimiento>& out) {
    int iMat = -1, iNom = -1, iNit = -1, iApe = -1, iNombres = -1, iIde = -1, iDir = -1;
    return detail::recorrer(folder, "ICMAE",
                            {{"matricula", &iMat},
                             {"nombre_est", &iNom},
                             {"num_ide_es", &iNit},
                             {"apellidos", &iApe},
                             {"nombres", &iNombres},
                             {"numero_ide", &iIde},
                             {"direccion", &iDir}},
                            [&](const storage::Cursor& c) {
                                Establecimiento e;
                                e.nombre = texto(c, iNom);
                                e.nit = texto(c, iNit);
                                e.direccion = texto(c, iDir);
                                // Surnames come first. The joining space is added even when one of
                                // the two parts is blank.
                                e.propietario = texto(c, iApe) + " " + texto(c, iNombres);
                                e.cedula = numero(c, iIde);
                                // emplace leaves an existing entry alone, so if an account number
                                // occurs twice the first row read is kept.
                                out.emplace(texto(c, iMat), std::move(e));
                            });
}

// The name of each activity code: the one of its newest tariff year.
storage::Status leerActividades(const fs::path& folder, std::map<std::string, std::string>& out) {
    // Year of the name currently stored in out for each code, needed to compare it with later
    // rows.
    std::map<std::string, int> anioDe;
    int iCod = -1, iNom = -1, iPer = -1;
    return detail::recorrer(folder, "ICACTIV",
                            {{"codigo", &iCod}, {"actividad", &iNom}, {"periodo", &iPer}},
                            [&](const storage::Cursor& c) {
                                const std::string cod = texto(c, iCod);
                                const int per = anio(texto(c, iPer));
                                auto it = anioDe.find(cod);
                                // An older year is skipped, while an equal one replaces the name.
                                // Rows for 2019, 2021 and 2020, read in that order, leave the 2021
                                // name; two rows for 2021 leave the one read last.
                                if (it != anioDe.end() && it->second > per) return;
                                anioDe[cod] = per;
                                out[cod] = texto(c, iNom);
                            });
}

// Groups the declared bases by account and year, in reading order within a group. It opens the
// table itself instead of using detail::recorrer because billing::baseFromRecord needs the whole
// record and the layout.
storage::Status leerBases(const fs::path& folder, const Rango& rango,
                          std::map<std::pair<std::string, int>, std::vector<Base>>& out) {
    auto file = storage::findFile(folder, "ICLIQBAS");
    if (!file) return storage::Status::notFound("ICLIQBAS not found");
    auto t = storage::Table::open(*file, {storage::OpenMode::ReadOnly});
    if (!t) return t.status();
    // A reference into t, so t has to outlive the scan below.
    storage::Table& table = *t.value();
    const storage::Layout& layout = table.fields();
    const int iPer = table.fieldIndex("periodo");
    const int iMat = table.fieldIndex("matricula");
    if (iPer < 0 || iMat < 0) return storage::Status::invalid("ICLIQBAS has no periodo");
    storage::Cursor c = table.scan();
    while (c.valid()) {
        // The year is taken from the raw field first, so full records are read just for rows
        // inside the range.
        const int per = anio(core::text::trimmed(c.raw(iPer)));
        if (per >= rango.anioDesde && per <= rango.anioHasta) {
            auto rec = table.read(c.recno());
            if (!rec) return rec.status();
            const billing::BaseLiquidacion b = billing::baseFromRecord(rec.value(), layout);
            Base base{core::text::trimmed(b.registro),
                      core::text::trimmed(b.actividad),
                      b.ingresosbr,
                      b.otrosingre,
                      b.deduccione,
                      b.tarifa,
                      b.basegravab,
                      b.baseimpues,
                      b.retencion,
                      b.totalbase};
            // The account is trimmed here and in leerSaldos alike; the lookup by account and year
            // depends on both sides having the same form.
            out[{core::text::trimmed(b.matricula), per}].push_back(std::move(base));
        }
        (void)c.next();
    }
    // The loop ends both at the end of the table and when the cursor stops being valid for another
    // reason, so the cursor's status decides whether the scan succeeded. This is also why the
    // result of next can be ignored above.
    return c.status();
}

using Fila = std::vector<core::xls::Cell>;

// Makes a row of unset cells. Cells that nobody fills, such as the texts of the totals row, stay
// blank.
Fila filaNueva(size_t columnas) {
    return Fila(columnas);
}

// Fills the activity and base columns of a row. Without a base they stay blank, which is how a
// balance with no declaration in its year is shown. An activity code without a known name leaves
// just the name cell blank.
void ponerBase(Fila& f, const Base* b, const std::map<std::string, std::string>& actividades) {
    if (!b) return;
    f[cCodActiv] = b->actividad;
    auto a = actividades.find(b->actividad);
    if (a != actividades.end()) f[cActividad] = a->second;
    f[cIngresos] = b->ingresos;
    f[cOtrosIngre] = b->otros;
    f[cDeduccione] = b->deducciones;
    f[cTarifa] = b->tarifa;
    f[cBasegravab] = b->basegravab;
    f[cBaseImpues] = b->baseimpues;
    f[cRetencion] = b->retencion;
    f[cTotalbase] = b->totalbase;
}

// Reads a cell as an amount, counting blank and text cells as zero, so rows without a base can be
// summed like the others.
Decimal num(const core::xls::Cell& c) {
    return c && c->isNumber() ? c->number() : Decimal{};
}

}  // namespace

// Returns the finished table with the totals as its last row. If any source fails to load, the
// failure is returned at once. With no balances in range the result is a single totals row of
// zeros.
storage::Result<Resultado> calcularCartera(const fs::path& folder, const Rango& rango) {
    std::vector<std::string> conceptos;
    std::vector<Saldo> saldos;
    std::map<std::string, Establecimiento> establecimientos;
    std::map<std::string, std::string> actividades;
    std::map<std::pair<std::string, int>, std::vector<Base>> bases;
    STORAGE_TRY(leerConceptos(folder, conceptos));
    STORAGE_TRY(leerSaldos(folder, rango, saldos));
    STORAGE_TRY(leerEstablecimientos(folder, establecimientos));
    STORAGE_TRY(leerActividades(folder, actividades));
    STORAGE_TRY(leerBases(folder, rango, bases));

    Resultado r;
    r.fields = camposFijos();
    r.columns = columnasFijas();
    // Maps a concept code to its column index. Iterating over it goes by code, while the indexes
    // follow the catalogue order, so cells must be reached through the index and not by counting.
    std::map<std::string, size_t> columnaDe;
    for (const auto& cod : conceptos) {
        columnaDe[cod] = r.fields.size();
        // A field name starts with a letter or "_"; the file keeps the code.
        std::string campo = core::text::upper(cod);
        // A code such as 13 becomes the field _13, while its heading remains 13.
        if (campo[0] >= '0' && campo[0] <= '9') campo = "_" + campo;
        r.fields.push_back({campo, 'N', 17, 2});
        r.columns.push_back(cod);
    }
    // With 3 concepts the fixed columns take 0 to 17, the concepts 18 to 20 and the total 21, so a
    // row is 22 cells wide.
    const size_t cTotal = r.fields.size();
    r.fields.push_back({"TOTAL", 'N', 20, 2});
    r.columns.push_back("Total");
    const size_t ancho = r.fields.size();

    // The detail rows: every balance with each declared-base row of its
    // account and year, or alone when the year has none.
    std::vector<Detalle> detalle;
    // Room for one entry per balance, the least there can be; balances with several base rows make
    // it grow.
    detalle.reserve(saldos.size());
    // From here on saldos and bases must not change, because the details point into them.
    for (const Saldo& s : saldos) {
        auto it = bases.find({s.cuenta, s.anio});
        if (it == bases.end() || it->second.empty()) {
            detalle.push_back({&s, nullptr});
            continue;
        }
        for (const Base& b : it->second) detalle.push_back({&s, &b});
    }
    // Static, so the two lambdas below can return a reference to it that remains valid after they
    // end.
    static const std::string kNada;
    auto actividad = [](const Detalle& d) -> const std::string& {
        return d.base ? d.base->actividad : kNada;
    };
    auto registro = [](const Detalle& d) -> const std::string& {
        return d.base ? d.base->registro : kNada;
    };
    // Account, tax year, invoice, activity code, then the activity row (so the
    // rows of one activity row stand together) and the concept.
    std::stable_sort(detalle.begin(), detalle.end(), [&](const Detalle& a, const Detalle& b) {
        return std::tie(a.saldo->cuenta, a.saldo->anio, a.saldo->factura, actividad(a), registro(a),
                        a.saldo->codcon) < std::tie(b.saldo->cuenta, b.saldo->anio,
                                                    b.saldo->factura, actividad(b), registro(b),
                                                    b.saldo->codcon);
    });

    // The walk: the first activity row of an invoice carries its balances;
    // a further activity row of the same invoice carries only its bases.
    bool otraActividad = false;
    // The detail handled just before, null at the start. The null test comes first in otraFactura,
    // and a true otraFactura keeps registro(*previo) from being evaluated on a null pointer.
    const Detalle* previo = nullptr;
    for (const Detalle& d : detalle) {
        const Saldo& s = *d.saldo;
        const bool otraFactura = !previo || previo->saldo->cuenta != s.cuenta ||
                                 previo->saldo->anio != s.anio ||
                                 previo->saldo->factura != s.factura;
        // Take an invoice with concepts A 100 and B 50 and base rows 1 and 2. The sorted details
        // are 1A, 1B, 2A, 2B: 1A opens a row, 1B adds its 50 to that row, 2A opens a second row
        // and 2B stays in it. The second row keeps zeros for A and B, so the 150 is counted once.
        if (otraFactura || registro(*previo) != registro(d)) {
            Fila f = filaNueva(ancho);
            f[cMatricula] = s.cuenta;
            auto e = establecimientos.find(s.cuenta);
            if (e != establecimientos.end()) {
                f[cEstablec] = e->second.nombre;
                f[cNit] = e->second.nit;
                f[cDireccion] = e->second.direccion;
                f[cNombres] = e->second.propietario;
                f[cCedula] = e->second.cedula;
            }
            f[cFactura] = s.factura;
            f[cVigencia] = expr::Value(s.anio);
            ponerBase(f, d.base, actividades);
            // Concept cells start at zero and not blank, so a concept without a balance shows as
            // 0.
            for (const auto& [cod, col] : columnaDe) f[col] = Decimal{};
            r.rows.push_back(std::move(f));
            // Set when a row opens and kept for the details that follow in it, so all the concepts
            // of a further activity row are held back, not just the first.
            otraActividad = !otraFactura;
        }
        if (!otraActividad) {
            auto col = columnaDe.find(s.codcon);
            // The amount is assigned, not added, because leerSaldos has already summed it per
            // concept. A concept that is missing from ICCONCEP has no column to go to.
            if (col != columnaDe.end()) r.rows.back()[col->second] = s.monto;
        }
        previo = &d;
    }
    // Row totals come before the totals row, which sums the total column as well.
    for (Fila& f : r.rows) {
        Decimal total;
        for (const auto& [cod, col] : columnaDe) total += num(f[col]);
        f[cTotal] = total;
    }

    // The totals row: every amount column but the tariff.
    Fila totales = filaNueva(ancho);
    std::vector<size_t> sumadas = {cIngresos,   cOtrosIngre, cDeduccione, cBasegravab,
                                   cBaseImpues, cRetencion,  cTotalbase};
    for (const auto& [cod, col] : columnaDe) sumadas.push_back(col);
    sumadas.push_back(cTotal);
    for (size_t col : sumadas) {
        Decimal suma;
        for (const Fila& f : r.rows) suma += num(f[col]);
        totales[col] = suma;
    }
    // Appended after the sums are taken, so the totals row does not count itself.
    r.rows.push_back(std::move(totales));
    return r;
}

// Look of the sheet. The captions replace the headings of the 18 fixed columns and must follow the
// order of Col; none are given for the concepts and the total, whose positions depend on the
// catalogue.
core::xls::Sheet estiloCartera() {
    core::xls::Sheet s;
    s.captions = {"Matricula",        "Establecimiento",  "Nit",           "Dirección",
                  "Nombres",          "Cédula",           "Factura",       "Vigencia",
                  "Codigo Actividad", "Nombre Actividad", "Ingresos",      "Otros Ingresos",
                  "Deducciones",      "Tarifa",           "Base Gravable", "Base Impuesto",
                  "Retención",        "Total Base"};
    s.headerFill = core::xls::kYellow;
    s.headerBold = true;
    s.styledCells = 27;  // A1 to AA1, whatever the number of columns
    s.fitWidths = true;
    return s;
}

InformeCartera::InformeCartera(core::Session& session, core::Dialogs& dialogs,
                               core::ProcessRunner& runner)
    : m_session(session),
      m_dialogs(dialogs),
      m_runner(runner),
      m_folder(session.dataFolder()),
      m_rango(Rango::inicial(session)) {}

// Keeps the hold in a member so that it lasts beyond this call. On failure the user sees the
// reason and the caller gets false.
bool InformeCartera::abrir() {
    m_hold = retener(m_folder, "TEMPCARTERA", cartera::kCaption);
    if (!m_hold) m_dialogs.stop(m_hold.error);
    return bool(m_hold);
}

void InformeCartera::elegirTipo(int tipo) {
    if (tipo == kResumido) m_dialogs.info(msg::kEnConstruccion);
    m_tipo = kDetallado;
}

// Returns true once the output has been written. Each step depends on the one before, so a bad
// range or a failed calculation leaves the previous output untouched.
bool InformeCartera::aceptar() {
    if (!aniosValidos(m_rango, anio(m_session.workingYear()), m_dialogs)) return false;
    auto r = calcularCartera(m_folder, m_rango);
    if (!r) {
        // A failure in any of the five source tables is shown under this one name, with the status
        // giving the detail.
        m_dialogs.stop(core::tableError("INFORMEDECARTERA", r.status()));
        return false;
    }
    Escrito w = escribir(m_folder, cartera::kTabla, r.value(), estiloCartera(), cartera::kArchivo);
    if (!w) {
        m_dialogs.stop(w.error);
        return false;
    }
    m_dialogs.warn(std::string(msg::kSeGenero) + std::string(cartera::kArchivo) +
                   std::string(msg::kEn) + m_folder.string());
    // Offered last, since the file has to exist by then.
    core::xls::offerOrSay(m_runner, m_dialogs, m_folder / cartera::kArchivo, 9, m_programa);
    return true;
}

}  // namespace reports
