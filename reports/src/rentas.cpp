/*
 * Lists the active establishments that owe money, with earlier debt split by age into three bands
 * counted back from the working year. The calculation first nets the movements, then loads the
 * active accounts, and only then joins the two and adds up the totals. On the screen side, the
 * setters fill in dependent limits, and accepting validates them, calculates, writes the result
 * and announces it, stopping with a message at the first failure.
 */
#include "reports/rentas.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "core/engine_messages.h"
#include "core/text.h"
#include "lectura.h"

namespace fs = std::filesystem;
using expr::Decimal;

namespace reports {

namespace {

// The flags record that a positive balance was found, apart from its amount: they decide whether
// the account is listed and in which group. The field anterior takes every year before the working
// one, while a band takes only the years in its range.
struct Deudor {
    std::string matricula, nombreCompleto, nombreEst;
    Decimal cedula;
    bool conActual = false, conAnterior = false;
    Decimal actual, anterior, banda1, banda2, banda3;
};

// Limits 1 and 5 give De_1_a_5, used as it stands for the column heading and in capitals for the
// field name.
std::string nombreBanda(int desde, int hasta) {
    return "De_" + std::to_string(desde) + "_a_" + std::to_string(hasta);
}

}  // namespace

// Here p is the working year, and the limits in b are ages in years, not calendar years. A failed
// read of either table returns its status before any row is built.
storage::Result<Resultado> calcularRentas(const fs::path& folder, int p, const Bandas& b) {
    using namespace detail;
    // Balances of every concept and kind, by account, invoice and year.
    using Key = std::tuple<std::string, std::string, int>;
    std::map<Key, Decimal> sumas;
    int iApu = -1, iNum = -1, iAnio = -1, iMonto = -1;
    STORAGE_TRY(
        recorrer(folder, "ICTRAKEL",
                 {{"apu_dir", &iApu}, {"numero", &iNum}, {"prdopago", &iAnio}, {"monto", &iMonto}},
                 [&](const storage::Cursor& c) {
                     // Movements are netted per account, invoice and year before any sign is
                     // tested. Amounts of 100 and -100 under one key cancel out, but a credit on
                     // one invoice never lowers the debt of another. Keys are trimmed so that
                     // padding does not split a balance.
                     sumas[Key{core::text::trimmed(c.raw(iApu)), core::text::trimmed(c.raw(iNum)),
                               entero(c, iAnio)}] += numero(c, iMonto);
                 }));

    std::map<std::string, Deudor> activos;
    int iMat = -1, iApe = -1, iNom = -1, iIde = -1, iEst = -1, iAct = -1;
    STORAGE_TRY(recorrer(folder, "ICMAE",
                         {{"matricula", &iMat},
                          {"apellidos", &iApe},
                          {"nombres", &iNom},
                          {"numero_ide", &iIde},
                          {"nombre_est", &iEst},
                          {"activo", &iAct}},
                         [&](const storage::Cursor& c) {
                             const expr::Value a = c.get(iAct);
                             // A value that is not logical counts as inactive; balances of
                             // accounts left out here are dropped in the join below.
                             if (!a.isLogical() || !a.logical()) return;
                             Deudor d;
                             d.matricula = texto(c, iMat);
                             d.nombreCompleto = texto(c, iApe) + " " + texto(c, iNom);
                             d.cedula = numero(c, iIde);
                             d.nombreEst = texto(c, iEst);
                             // With a repeated registration code the first record stays, since
                             // emplace does not replace an existing entry.
                             activos.emplace(d.matricula, std::move(d));
                         }));

    for (const auto& [k, monto] : sumas) {
        if (monto.sign() <= 0) continue;  // a credit is no balance
        auto it = activos.find(std::get<0>(k));
        if (it == activos.end()) continue;
        Deudor& d = it->second;
        const int y = std::get<2>(k);
        if (y == p) {
            d.actual += monto;
            d.conActual = true;
            continue;
        }
        if (y > p) continue;
        d.anterior += monto;
        d.conAnterior = true;
        // With p 2024 and bands 1 to 5, 6 to 10 and over 10, band 1 takes 2019 to 2023, band 2
        // takes 2014 to 2018 and band 3 takes 2013 and earlier. The tests are independent, so only
        // ranges that do not overlap keep a balance from counting twice.
        if (y >= p - b.hasta1 && y <= p - b.desde1) d.banda1 += monto;
        if (y >= p - b.hasta2 && y <= p - b.desde2) d.banda2 += monto;
        if (y < p - b.mayor3) d.banda3 += monto;
    }

    // Those without a working-year balance first, then those with one, each
    // in order of registration code; the ones that owe nothing are left out.
    std::vector<const Deudor*> filas;
    // The rows point into activos, which must stay unchanged until they have been copied into the
    // result.
    for (const auto& [mat, d] : activos)
        if (d.conActual || d.conAnterior) filas.push_back(&d);
    // False sorts before true, and the stable sort keeps the map's code order within each group.
    std::stable_sort(filas.begin(), filas.end(),
                     [](const Deudor* a, const Deudor* b) { return a->conActual < b->conActual; });

    Resultado r;
    const std::string b1 = nombreBanda(b.desde1, b.hasta1), b2 = nombreBanda(b.desde2, b.hasta2),
                      b3 = "Mayor_de_" + std::to_string(b.mayor3);
    // Fields, columns and the cells of each row match by position, so a column added or moved in
    // one must be changed in all three, and in the captions of estiloRentas.
    r.fields = {{"MATRICULA", 'C', 5, 0},
                {"NOMBRECOMP", 'C', 51, 0},
                {"NUMERO_IDE", 'N', 15, 0},
                {"NOMBRE_EST", 'C', 60, 0},
                {"VIG_ACT", 'N', 20, 2},
                {"VIG_ANT", 'N', 20, 2},
                {core::text::upper(b1), 'N', 20, 2},
                {core::text::upper(b2), 'N', 20, 2},
                {core::text::upper(b3), 'N', 20, 2},
                {"TOTAL", 'N', 20, 2}};
    r.columns = {"MATRICULA", "NOMBRECOMPLETO", "NUMERO_IDE", "NOMBRE_EST",
                 "VIG_ACT",   "VIG_ANT",        b1,           b2,
                 b3,          "TOTAL"};
    Decimal tAct, tAnt, t1, t2, t3;
    for (const Deudor* d : filas) {
        r.rows.push_back({d->matricula, d->nombreCompleto, d->cedula, d->nombreEst, d->actual,
                          d->anterior, d->banda1, d->banda2, d->banda3,
                          d->actual + d->banda1 + d->banda2 + d->banda3});
        tAct += d->actual;
        tAnt += d->anterior;
        t1 += d->banda1;
        t2 += d->banda2;
        t3 += d->banda3;
    }
    // The closing totals row has no establishment, so its four identifying cells stay empty.
    r.rows.push_back({std::nullopt, std::nullopt, std::nullopt, std::nullopt, tAct, tAnt, t1, t2,
                      t3, tAct + tAnt});
    return r;
}

core::xls::Sheet estiloRentas() {
    core::xls::Sheet s;
    // The three empty captions stand at the band positions, whose names depend on the limits
    // entered.
    s.captions = {"Matricula Establecimiento",
                  "Propietario",
                  "Número Documento",
                  "Nombre Establecimiento",
                  "Vigencia Actual",
                  "Vigencia Anterior",
                  "",
                  "",
                  "",
                  "TOTAL"};
    s.headerFill = core::xls::kYellow;
    s.headerBold = true;
    s.styledCells = 10;  // A1 to J1
    s.fitWidths = true;
    return s;
}

InformeRentas::InformeRentas(core::Session& session, core::Dialogs& dialogs,
                             core::ProcessRunner& runner)
    : m_session(session), m_dialogs(dialogs), m_runner(runner), m_folder(session.dataFolder()) {}

bool InformeRentas::abrir() {
    // The hold is kept in a member so that it lasts beyond this call; a false return means it was
    // not obtained and the user has been told why.
    m_hold = retener(m_folder, rentas::kTabla, rentas::kCaption);
    if (!m_hold) m_dialogs.stop(m_hold.error);
    return bool(m_hold);
}

// An upper limit of 5 starts the second band at 6, overwriting what that box held, so the bands
// neither overlap nor leave a gap. An empty limit clears it.
void InformeRentas::setVig1Hasta(std::string t) {
    m_v1h = core::text::trimmed(t);
    m_v2d = m_v1h.empty() ? std::string() : std::to_string(anio(m_v1h) + 1);
}

// The same number serves both bands: with 10, age 10 still belongs to the second, because the
// third takes only strictly older years.
void InformeRentas::setVig2Hasta(std::string t) {
    m_v2h = core::text::trimmed(t);
    m_v3 = m_v2h;
}

std::optional<Bandas> InformeRentas::validar() {
    const std::pair<const std::string*, std::string_view> faltas[] = {
        {&m_v1d, rentas::kFalta1Desde},
        {&m_v1h, rentas::kFalta1Hasta},
        {&m_v2d, rentas::kFalta2Desde},
        {&m_v2h, rentas::kFalta2Hasta},
        {&m_v3, rentas::kFalta3}};
    // The order of the array decides which message appears when several boxes are empty. This runs
    // before the conversion to numbers, so a blank never reaches it.
    for (const auto& [box, text] : faltas) {
        if (core::text::trimmed(*box).empty()) {
            m_dialogs.stop(text);
            return std::nullopt;
        }
    }
    Bandas b{anio(m_v1d), anio(m_v1h), anio(m_v2d), anio(m_v2h), anio(m_v3)};
    std::string_view fallo;
    // Only the first broken rule is reported. Equal limits within a band are accepted, so 1 to 1
    // is a valid one-year band, but the second band must end later than the first: 1 to 5 followed
    // by 3 to 5 fails the sequence rule.
    if (b.desde1 > b.hasta1)
        fallo = rentas::kOrden1;
    else if (b.desde2 > b.hasta2)
        fallo = rentas::kOrden2;
    else if (b.desde1 > b.desde2 || b.desde1 >= b.mayor3 || b.hasta1 >= b.hasta2)
        fallo = rentas::kSecuencia;
    if (!fallo.empty()) {
        m_dialogs.stop(fallo);
        return std::nullopt;
    }
    return b;
}

bool InformeRentas::aceptar() {
    std::optional<Bandas> b = validar();
    if (!b) return false;
    auto r = calcularRentas(m_folder, anio(m_session.workingYear()), *b);
    if (!r) {
        m_dialogs.stop(core::tableError(rentas::kTabla, r.status()));
        return false;
    }
    // Writing starts only after the whole result is in memory, so a failed calculation does not
    // get as far as the output.
    Escrito w = escribir(m_folder, rentas::kTabla, r.value(), estiloRentas(), rentas::kArchivo);
    if (!w) {
        m_dialogs.stop(w.error);
        return false;
    }
    m_dialogs.info(std::string(rentas::kGenerado) + (m_folder / rentas::kArchivo).string());
    // The outcome of this offer does not alter the return value: by now the report has been
    // written.
    core::xls::offerOrSay(m_runner, m_dialogs, m_folder / rentas::kArchivo, 9, m_programa);
    return true;
}

}  // namespace reports
