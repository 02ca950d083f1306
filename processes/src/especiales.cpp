/*
 * Runs special maintenance processes on the data folder, chosen by name in ejecutar, most of which
 * repair or remove rows of ICTRAKEL. They require one permission flag and ask the user to confirm;
 * parameters typed in are checked and normalised by parametros, and later code relies on that when
 * it parses them again without testing. The usual path is to open the tables through abrirTabla,
 * collect record numbers in a scan, and then write inside one transaction. XXELI instead rebuilds
 * its table through reemplazarFilas, and ReIntegrar stages rows and hands them over through
 * billing.
 */
#include "processes/especiales.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "billing/accounting.h"
#include "catalog/accounts.h"
#include "catalog/users_messages.h"
#include "core/engine_messages.h"
#include "core/text.h"
// Every process's texts share one namespace and one program: included
// together here, a name given twice (with another text) does not compile.
#include "processes/mensajes_cierre.h"
#include "processes/mensajes_especiales.h"
#include "processes/mensajes_migracion.h"
#include "processes/mensajes_recaudo.h"
#include "reemplazo.h"
#include "storage/folder.h"
#include "storage/transaction.h"

namespace processes {

namespace {

using core::text::trimRight;
using core::text::upperTrimmed;

// An amount as typed, as the money boxes read it: with a decimal comma the
// points are thousands separators ("2.000,5"); without one, so are several
// points, or a lone point before exactly three digits ("7.500"); otherwise
// the point is the decimal one ("1500.25").
std::optional<expr::Decimal> montoDe(std::string_view texto) {
    std::string t(core::text::trim(texto));
    const size_t punto = t.find('.');
    // With a comma present, "2.000,5" first loses its point and then has the comma turned into
    // one, giving "2000.5" for the parser.
    if (t.find(',') != std::string::npos) {
        std::erase(t, '.');
        std::replace(t.begin(), t.end(), ',', '.');
    } else if (punto != std::string::npos &&
               (t.find('.', punto + 1) != std::string::npos || t.size() - punto == 4)) {
        // Thousands separators: every group after a point has three digits.
        for (size_t p = punto; p != std::string::npos; p = t.find('.', p + 1)) {
            // The distance includes the point itself, so 4 means three characters after it:
            // "1.234.567" passes with 4 and 4, while "1.23.456" is refused at its first group,
            // which measures 3.
            const size_t siguiente = t.find('.', p + 1);
            if ((siguiente == std::string::npos ? t.size() : siguiente) - p != 4)
                return std::nullopt;
        }
        std::erase(t, '.');
    }
    return expr::Decimal::parse(t);
}

// A date as typed: day/month/year, the year in four digits.
std::optional<expr::Date> fechaDe(std::string_view texto) {
    std::vector<int> partes;
    std::string numero;
    // The extra slash closes the last part in the same branch as the others. "5/3/2008" thus gives
    // 5, 3 and 2008, while a text that already ends in a slash leaves an empty part and is
    // refused.
    const std::string t = core::text::trimmed(texto) + "/";
    for (char c : t) {
        if (c != '/') {
            // No part may grow past four digits, which also keeps the number well within the range
            // of atoi.
            if (c < '0' || c > '9' || numero.size() == 4) return std::nullopt;
            numero += c;
            continue;
        }
        if (numero.empty() || partes.size() == 3) return std::nullopt;
        if (partes.size() == 2 && numero.size() != 4) return std::nullopt;
        if (partes.size() < 2 && numero.size() > 2) return std::nullopt;
        partes.push_back(std::atoi(numero.c_str()));
        numero.clear();
    }
    if (partes.size() != 3) return std::nullopt;
    // The parts were typed day first, so they are passed in reverse. Whether that day exists in
    // the month is left to fromYmd.
    return expr::Date::fromYmd(partes[2], partes[1], partes[0]);
}
}  // namespace

// Returns the message for a refused value, or an empty text when it is good. The value is judged
// trimmed and in upper case, so "ic000123" passes as a document; parametros stores it in that same
// form.
std::string errorDeParametro(const Parametro& p, std::string_view valor) {
    const std::string v = upperTrimmed(valor);
    auto alfanumerico = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); };
    if (p.tipo == Parametro::Tipo::Monto) {
        auto d = montoDe(v);
        return d && d->sign() > 0 ? std::string() : std::string(msg::kMontoInvalido);
    }
    if (p.tipo == Parametro::Tipo::MontoOCero) {
        auto d = montoDe(v);
        return d && d->sign() >= 0 ? std::string() : std::string(msg::kMontoOCeroInvalido);
    }
    if (p.tipo == Parametro::Tipo::Fecha)
        return fechaDe(v) ? std::string() : std::string(msg::kFechaDeParametroInvalida);
    if (p.tipo == Parametro::Tipo::Codigo)
        return !v.empty() && core::text::charCount(v) <= 20 ? std::string()
                                                            : std::string(msg::kCodigoInvalido);
    // Only emptiness is tested here; aceptarParametro goes on to check the account against the
    // catalogue.
    if (p.tipo == Parametro::Tipo::Cuenta)
        return v.empty() ? std::string(msg::kCuentaVacia) : std::string();
    if (p.tipo == Parametro::Tipo::Anio) {
        bool bien = v.size() == 4;
        for (char c : v) bien = bien && c >= '0' && c <= '9';
        return bien ? std::string() : std::string(msg::kAnioDeParametroInvalido);
    }
    // An empty text is accepted, unlike an empty code or account. The limit counts characters, not
    // bytes.
    if (p.tipo == Parametro::Tipo::Texto)
        return core::text::charCount(v) <= 40 ? std::string() : std::string(msg::kTextoLargo);
    if (p.tipo == Parametro::Tipo::Matricula) {
        bool bien = !v.empty() && v.size() <= 5;
        for (char c : v) bien = bien && alfanumerico(c);
        return bien ? std::string() : std::string(msg::kMatriculaInvalida);
    }
    // Any type without a branch above lands here and is judged as a document, so a new type needs
    // its own branch before this point. "IC000123" passes; "IC123" fails on its length.
    bool bien = v.size() == 8 && v.starts_with("IC");
    for (size_t i = 2; bien && i < v.size(); ++i) bien = v[i] >= '0' && v[i] <= '9';
    return bien ? std::string() : std::string(msg::kDocumentoInvalido);
}

ProcesosEspeciales::ProcesosEspeciales(core::Context& ctx, const catalog::Access& access)
    : m_ctx(ctx), m_access(access) {}

// The result tells whether the name was known, not whether the process succeeded: the comma
// expressions discard what each process returns. Names match in any letter case because they are
// compared in upper case, and the month serves only REINTEGRAR.
bool ProcesosEspeciales::ejecutar(std::string_view nombre, std::string_view mes) {
    const std::string n = upperTrimmed(nombre);
    const std::string m = core::text::trimmed(mes);
    if (n == "TIPOS") return TIPOS(), true;
    if (n == "XXELI") return XXELI(), true;
    if (n == "DESCUENTOS") return Descuentos(), true;
    if (n == "LIQUIDAR") return LIQUIDAR(), true;
    if (n == "MALVORA") return malvora(), true;
    if (n == "BORRACA") return BORRACA(), true;
    if (n == "QUELVAR") return QUELVAR(), true;
    if (n == "REINICIO") return REINICIO(), true;
    if (n == "AJUSTEPAGOS") return AJUSTEPAGOS(), true;
    if (n == "REINTEGRAR") return ReIntegrar(m), true;
    if (n == "ACTUALIZAR_PRESUPUESTO" || n == "PRESUPUESTO") {
        // Presupuesto receives only the context and not the access rights, so the permission is
        // checked here. A refusal still returns true, because the name was recognised.
        if (!permitido()) return true;
        Presupuesto p(m_ctx);
        p.termo = termo;
        // PRESUPUESTO starts without a question from here, while ACTUALIZAR_PRESUPUESTO waits for
        // the user's yes.
        if (n == "PRESUPUESTO")
            (void)p.PRESUPUESTO();
        else if (m_ctx.dialogs.ask(presupuesto::kPreguntaActualizar, core::kTitulo,
                                   core::Icon::None, true))
            (void)p.ACTUALIZAR_PRESUPUESTO();
        return true;
    }
    m_ctx.dialogs.stop(std::string(msg::kProcesoDesconocido) + core::text::trimmed(nombre));
    return false;
}

bool ProcesosEspeciales::permitido() {
    if (m_access.hasFlag(especiales::kFlag)) return true;
    m_ctx.dialogs.stop(catalog::msg::kSinPermiso, catalog::msg::kTituloAtencion);
    return false;
}

bool ProcesosEspeciales::preguntar(std::string_view que) {
    return m_ctx.dialogs.ask(std::string(que) + std::string(msg::kDeseaContinuar), core::kTitulo,
                             core::Icon::Question, true);
}

// Asks for the listed values and returns them in the same order, trimmed and in upper case, with
// amounts as plain decimals and dates as day/month/year. Callers address them by position and
// dereference the parsed results without a test, so each value must have passed its check here.
// Without a callback, on cancel, on a wrong number of values or on a refused one the result is
// nullopt.
std::optional<std::vector<std::string>> ProcesosEspeciales::parametros(
    std::string_view titulo, const std::vector<Parametro>& lista) {
    if (!pedirParametros) return std::nullopt;
    auto valores = pedirParametros(std::string(msg::kParametrosDe) + std::string(titulo), lista);
    if (!valores || valores->size() != lista.size()) return std::nullopt;
    for (size_t i = 0; i < lista.size(); ++i) {
        // Each value is checked here whatever the callback did with it, and the first one refused
        // ends the process. The dereferences below depend on this check.
        if (!aceptarParametro(lista[i], (*valores)[i])) return std::nullopt;
        (*valores)[i] = upperTrimmed((*valores)[i]);
        // Callers parse amounts with Decimal::parse, which knows nothing of the typed separators
        // handled by montoDe; "2.000,5" must therefore be stored as a plain decimal.
        if (lista[i].tipo == Parametro::Tipo::Monto || lista[i].tipo == Parametro::Tipo::MontoOCero)
            (*valores)[i] = montoDe((*valores)[i])->toString();
        if (lista[i].tipo == Parametro::Tipo::Fecha) (*valores)[i] = fechaDe((*valores)[i])->dmy();
    }
    return valores;
}

// The form is checked first, so an empty account never reaches the catalogue.
bool ProcesosEspeciales::aceptarParametro(const Parametro& p, std::string_view valor) {
    if (std::string e = errorDeParametro(p, valor); !e.empty()) {
        m_ctx.dialogs.stop(e);
        return false;
    }
    return p.tipo != Parametro::Tipo::Cuenta || catalog::aceptarCuenta(m_ctx, upperTrimmed(valor));
}

// Shared body of malvora and BORRACA: collects the rows that borrar picks, asks with their number,
// and marks them deleted in one transaction. The scan precedes the question because the question
// quotes the count. The table is open in shared mode and is not packed, so the rows stay in the
// file, marked.
bool ProcesosEspeciales::borrarMovimientos(
    const std::function<bool(const storage::Cursor&, storage::Table&)>& borrar,
    std::string_view pregunta, std::string_view final) {
    auto folder = storage::DataFolder::open(m_ctx.session.dataFolder());
    if (!folder) return mostrarFalla(folder.status()), false;
    auto t = abrirTabla(**folder, "ICTRAKEL", storage::OpenMode::Shared);
    if (!t) return false;
    std::vector<uint32_t> filas;
    {
        auto c = (*t)->scan();
        for (; c.valid(); (void)c.next())
            if (borrar(c, **t)) filas.push_back(c.recno());
        if (!c.status()) return mostrarFalla(c.status()), false;
    }
    if (!preguntar(std::string(pregunta) + std::string(msg::kMovimientos) +
                   std::to_string(filas.size()) + ")."))
        return false;
    // The steps run inside a lambda so that STORAGE_TRY can leave with a status, which is then
    // shown in one place. Any failure returns before commit.
    auto st = [&]() -> storage::Status {
        auto tx = (*folder)->begin();
        if (!tx) return tx.status();
        for (uint32_t r : filas) STORAGE_TRY((*t)->setDeleted(r, true));
        return tx->commit();
    }();
    if (!st) {
        // In shared mode another user may hold the table when the marks are written; that gets the
        // message about a busy table instead of an error number.
        if (st.code() == storage::Code::Locked)
            m_ctx.dialogs.stop(std::string(msg::kTablaOcupada) + "ICTRAKEL" +
                               std::string(msg::kTablaOcupada2));
        else
            mostrarFalla(st);
        return false;
    }
    m_ctx.dialogs.message(core::Icon::None, final);
    return true;
}

namespace {
// Reads a field as trimmed text. A field the table lacks reads as empty, so a missing column looks
// the same as a blank one to the callers.
std::string campo(const storage::Cursor& c, storage::Table& t, const char* nombre) {
    const int i = t.fieldIndex(nombre);
    return i < 0 ? std::string() : core::text::trimmed(c.get(i).text());
}
}  // namespace

// Deletes the movements whose apu_dir equals the given establishment. The typed value is in upper
// case by now while the table's text is only trimmed, so the match is case-sensitive on the
// table's side.
bool ProcesosEspeciales::malvora() {
    if (!permitido()) return false;
    auto v =
        parametros("malvora", {{std::string(msg::kEstablecimiento), Parametro::Tipo::Matricula}});
    if (!v) return false;
    const std::string matricula = (*v)[0];
    return borrarMovimientos([&](const storage::Cursor& c,
                                 storage::Table& t) { return campo(c, t, "apu_dir") == matricula; },
                             std::string(msg::kPreguntaMalvora) + matricula,
                             msg::kProcesoFinalizadoEspecial);
}

// Deletes two sets of rows of one establishment, each given by an invoice and a voucher. The first
// pair takes only rows of type CA; the second takes rows of any type.
bool ProcesosEspeciales::BORRACA() {
    if (!permitido()) return false;
    using T = Parametro::Tipo;
    auto v = parametros("BORRACA", {{std::string(msg::kEstablecimiento), T::Matricula},
                                    {std::string(msg::kFactura1), T::Documento},
                                    {std::string(msg::kComprobante1), T::Documento},
                                    {std::string(msg::kFactura2), T::Documento},
                                    {std::string(msg::kComprobante2), T::Documento}});
    if (!v) return false;
    const auto& p = *v;
    return borrarMovimientos(
        [&](const storage::Cursor& c, storage::Table& t) {
            if (campo(c, t, "apu_dir") != p[0]) return false;
            const std::string numero = campo(c, t, "numero"), comproba = campo(c, t, "comproba");
            // A row that fails this test still goes on to the second pair, so if both pairs are
            // the same, rows of other types are deleted too.
            if (numero == p[1] && comproba == p[2] && campo(c, t, "tipo") == "CA") return true;
            return numero == p[3] && comproba == p[4];
        },
        std::string(msg::kPreguntaBorraca) + p[0] + ": " + p[1] + "/" + p[2] + " (pagos) y " +
            p[3] + "/" + p[4],
        msg::kPROCESOFINALIZADO);
}

// Gives each payment one RECOF row for the tariff. The RECOF rows already in the table are deleted
// in the same transaction, so running it again replaces them instead of adding a second set.
bool ProcesosEspeciales::QUELVAR() {
    if (!permitido()) return false;
    using T = Parametro::Tipo;
    auto v = parametros("QUELVAR", {{std::string(msg::kTarifa), T::Monto},
                                    {std::string(msg::kCuentaCobrar), T::Cuenta},
                                    {"cod_prc", T::Texto},
                                    {"cod_prd", T::Texto},
                                    {"cod_prco", T::Texto},
                                    {"cod_prdo", T::Texto},
                                    {"cod_prdoc", T::Texto}});
    if (!v) return false;
    // Can be dereferenced because parametros has accepted the amount and stored it in a form that
    // parse reads.
    const expr::Decimal tarifa = *expr::Decimal::parse((*v)[0]);
    if (!preguntar(std::string(msg::kPreguntaQuelvar) + tarifa.toString() + ".")) return false;
    auto folder = storage::DataFolder::open(m_ctx.session.dataFolder());
    if (!folder) return mostrarFalla(folder.status()), false;
    (void)m_ctx.workspace.close("ICTRAKEL");
    auto t = abrirTabla(**folder, "ICTRAKEL", storage::OpenMode::Exclusive);
    if (!t) return false;
    storage::Table& tabla = **t;
    auto st = [&]() -> storage::Status {
        const int iCodcon = tabla.fieldIndex("codcon");
        // Only codcon is indispensable, since without it the earlier RECOF rows could not be told
        // apart. Other missing fields read as empty or are skipped when the new rows are filled.
        if (iCodcon < 0) return storage::Status::invalid("ICTRAKEL lacks codcon");
        std::vector<uint32_t> borrar;
        std::map<std::tuple<std::string, std::string, std::string>, uint32_t> pagos;
        auto c = tabla.scan();
        for (; c.valid(); (void)c.next()) {
            // These rows also carry type CA, as set further down, so they must leave the loop here
            // or they would be counted as payments themselves.
            if (campo(c, tabla, "codcon") == "RECOF") {
                borrar.push_back(c.recno());
                continue;
            }
            if (campo(c, tabla, "tipo") != "CA") continue;
            // emplace keeps the first row found for each invoice, voucher and establishment. A
            // payment spread over three rows therefore gets one new row, modelled on the first of
            // the three.
            pagos.emplace(std::make_tuple(campo(c, tabla, "numero"), campo(c, tabla, "comproba"),
                                          campo(c, tabla, "apu_dir")),
                          c.recno());
        }
        STORAGE_TRY(c.status());
        // In the order of the payments' first rows.
        std::vector<uint32_t> primeras;
        for (const auto& [k, r] : pagos) primeras.push_back(r);
        std::sort(primeras.begin(), primeras.end());
        auto tx = (*folder)->begin();
        if (!tx) return tx.status();
        for (uint32_t r : borrar) STORAGE_TRY(tabla.setDeleted(r, true));
        for (uint32_t r : primeras) {
            auto pago = tabla.read(r);
            if (!pago) return pago.status();
            storage::Record nuevo = tabla.blank();
            // The new row takes its identity and dates from the payment. One index serves both
            // records because both belong to the same table.
            for (const char* f : {"apu_dir", "emision", "numero", "rferen", "comproba", "vence",
                                  "origen", "fec_fac", "cta_natu", "prdopago", "hora"})
                if (int i = tabla.fieldIndex(f); i >= 0) nuevo[size_t(i)] = (*pago)[size_t(i)];
            auto poner = [&](const char* f, expr::Value x) {
                if (int i = tabla.fieldIndex(f); i >= 0) nuevo[size_t(i)] = std::move(x);
            };
            poner("tipo", std::string("CA"));
            poner("codcon", std::string("RECOF"));
            poner("detalle", std::string(msg::kPagoSistematizacion));
            poner("tipo_comp", std::string("IN"));
            // The amount is negative as on other payment rows, while the base and the net stay
            // positive: a tariff of 5000 gives -5000, 5000 and 5000.
            poner("monto", -tarifa);
            poner("base_imp", tarifa);
            poner("neto", tarifa);
            poner("cruzar", std::string("S"));
            poner("autm", std::string("S"));
            poner("impr", std::string("N"));
            poner("tipo_oper", std::string("FC"));
            poner("orden_mov", std::string("2"));
            poner("recorre", 1);
            poner("forma_pre", std::string("D"));
            // From here the values are taken by position, so these indexes must follow the order
            // of the parameter list above: 1 is the account, 2 to 6 the five cod_ fields.
            poner("codigo", (*v)[1]);
            poner("cod_prc", (*v)[2]);
            poner("cod_prd", (*v)[3]);
            poner("cod_prco", (*v)[4]);
            poner("cod_prdo", (*v)[5]);
            poner("cod_prdoc", (*v)[6]);
            auto a = tabla.append(nuevo);
            if (!a) return a.status();
        }
        return tx->commit();
    }();
    if (!st) return mostrarFalla(st), false;
    m_ctx.dialogs.message(core::Icon::None, msg::kProcesoFinalizadoEspecial);
    return true;
}

namespace {
// A voucher of this system: "IC" and six digits.
bool esComprobanteIC(std::string_view c) {
    const std::string t = core::text::trimmed(c);
    bool bien = t.size() == 8 && t.starts_with("IC");
    for (size_t i = 2; bien && i < t.size(); ++i) bien = t[i] >= '0' && t[i] <= '9';
    return bien;
}
}  // namespace

// Clears a year's work so that numbering can start again. It deletes the movements of ICTRAKEL
// dated in that year, sets the counters of ICCONSEC for that period back to IC000001, and deletes
// rows with an IC voucher from nine accounting tables. In those nine the voucher alone decides;
// the year is not looked at.
bool ProcesosEspeciales::REINICIO() {
    if (!permitido()) return false;
    auto v = parametros("REINICIO", {{std::string(msg::kAnio), Parametro::Tipo::Anio}});
    if (!v) return false;
    const std::string anio = (*v)[0];
    if (!preguntar(std::string(msg::kPreguntaReinicio) + anio +
                   std::string(msg::kPreguntaReinicio2)))
        return false;
    auto folder = storage::DataFolder::open(m_ctx.session.dataFolder());
    if (!folder) return mostrarFalla(folder.status()), false;
    // Every table first, so a missing or held one stops it before anything.
    std::vector<std::string> nombres = {"ICTRAKEL", "ICCONSEC"};
    // Adds TRACON01 to TRABAN03, nine names. ICTRAKEL and ICCONSEC must stay at positions 0 and 1,
    // because the loop below recognises them by index.
    for (const char* k : {"TRACON", "TRAPRE", "TRABAN"})
        for (const char* mm : {"01", "02", "03"}) nombres.push_back(std::string(k) + mm);
    for (const auto& n : nombres) (void)m_ctx.workspace.close(n);
    std::vector<std::unique_ptr<storage::Table>> tablas;
    for (const auto& n : nombres) {
        auto t = abrirTabla(**folder, n, storage::OpenMode::Exclusive);
        if (!t) return false;
        tablas.push_back(std::move(*t));
    }
    const int year = std::atoi(anio.c_str());
    auto st = [&]() -> storage::Status {
        // One transaction spans the eleven tables, so counters and movements change together at
        // its commit.
        auto tx = (*folder)->begin();
        if (!tx) return tx.status();
        for (size_t k = 0; k < tablas.size(); ++k) {
            storage::Table& t = *tablas[k];
            std::vector<uint32_t> filas;
            auto c = t.scan();
            for (; c.valid(); (void)c.next()) {
                if (k == 0) {
                    const int i = t.fieldIndex("emision");
                    const expr::Value e = i < 0 ? expr::Value() : c.get(i);
                    // Rows without a date belong to no year and stay.
                    if (e.isDate() && !e.date().isEmpty() && e.date().year() == year)
                        filas.push_back(c.recno());
                } else if (k == 1) {
                    // The period is compared as text with the four digits typed.
                    if (campo(c, t, "periodo") == anio) filas.push_back(c.recno());
                } else if (esComprobanteIC(campo(c, t, "comproba"))) {
                    filas.push_back(c.recno());
                }
            }
            STORAGE_TRY(c.status());
            // The writing waits until the scan is over and its status is known, so the cursor
            // never runs over rows being changed.
            for (uint32_t r : filas) {
                // ICCONSEC is the one table whose rows are kept: its counters are reset, while the
                // selected rows elsewhere are marked deleted.
                if (k != 1) {
                    STORAGE_TRY(t.setDeleted(r, true));
                    continue;
                }
                auto rec = t.read(r);
                if (!rec) return rec.status();
                for (const char* f : {"numfc", "numnc", "numin"})
                    if (int i = t.fieldIndex(f); i >= 0)
                        (*rec)[size_t(i)] = expr::Value(std::string("IC000001"));
                STORAGE_TRY(t.update(r, *rec));
            }
        }
        return tx->commit();
    }();
    if (!st) return mostrarFalla(st), false;
    m_ctx.dialogs.info(msg::kTransaccionRealizada);
    // The two stop boxes are reminders of what the user has to do next; the work is already
    // committed.
    m_ctx.dialogs.stop(msg::kReorganizarSistema);
    m_ctx.dialogs.stop(msg::kReorganizarContabilidad);
    return true;
}

// Corrects one establishment's payments, replaces account codes throughout ICTRAKEL, and changes a
// property's due date in JVTRAKEL, all in one transaction. It is driven by 21 typed values that
// are addressed by position from here on, so inserting a parameter shifts every index after it.
bool ProcesosEspeciales::AJUSTEPAGOS() {
    if (!permitido()) return false;
    using T = Parametro::Tipo;
    const char* const conceptos[] = {"RORAZ", "AVITA", "BOMBE", "RECIB"};
    std::vector<Parametro> lista = {{std::string(msg::kEstablecimiento), T::Matricula},
                                    {std::string(msg::kFacturaFormu), T::Documento},
                                    {std::string(msg::kValorFormu), T::Monto},
                                    {std::string(msg::kFacturaPagos), T::Documento},
                                    {std::string(msg::kAnioPagos), T::Anio}};
    for (const char* c : conceptos) {
        lista.push_back({std::string(msg::kValorDe) + c, T::Monto});
        // The list reaches six entries right after RORAZ, the first concept. The interest
        // therefore lands at position 6 and the remaining concepts at 7 to 9.
        if (lista.size() == 6) lista.push_back({std::string(msg::kInteresRoraz), T::MontoOCero});
    }
    lista.push_back({std::string(msg::kNuevaFactura), T::Documento});
    lista.push_back({std::string(msg::kNuevoVence), T::Fecha});
    // The old code is checked only for form, so it may be one the catalogue no longer has, whereas
    // the new one must be accepted by the catalogue. The pairs fill positions 12 to 17.
    for (int k = 1; k <= 3; ++k) {
        lista.push_back({std::string(msg::kCuentaAnterior) + std::to_string(k), T::Codigo});
        lista.push_back({std::string(msg::kCuentaNueva) + std::to_string(k), T::Cuenta});
    }
    lista.push_back({std::string(msg::kPredio), T::Codigo});
    lista.push_back({std::string(msg::kAnioPredio), T::Anio});
    lista.push_back({std::string(msg::kVencePredio), T::Fecha});
    auto v = parametros("AJUSTEPAGOS", lista);
    if (!v) return false;
    const auto& p = *v;
    // p: 0 establishment, 1-2 the FORMU invoice and amount, 3-4 the invoice
    // and tax year of the payments, 5 RORAZ, 6 its interest, 7-9 AVITA,
    // BOMBE, RECIB, 10-11 the new invoice and due date, 12-17 the account
    // pairs, 18-20 the property, its year and due date.
    const std::map<std::string, std::string> valores = {
        {"RORAZ", p[5]}, {"AVITA", p[7]}, {"BOMBE", p[8]}, {"RECIB", p[9]}};
    // The question spells out all 21 values, so the user sees each change before anything is
    // opened or written.
    std::string pregunta =
        std::string(msg::kPreguntaAjuste) + p[0] + ":\n" + std::string(msg::kAjusteFormu) + p[1] +
        std::string(msg::kAjusteQuedaEn) + p[2] + ".\n" + std::string(msg::kAjustePagos) + p[3] +
        std::string(msg::kAjusteDelAnio) + p[4] + ": ";
    for (const char* c : conceptos) {
        pregunta += std::string(c) + " " + valores.at(c);
        if (std::string_view(c) == "RORAZ")
            pregunta += std::string(msg::kAjusteInteres) + p[6] + ")";
        pregunta += std::string_view(c) == "RECIB" ? "" : ", ";
    }
    pregunta += std::string(msg::kAjusteConFactura) + p[10] + std::string(msg::kAjusteYVence) +
                p[11] + std::string(msg::kAjusteBorra) + "\n" + std::string(msg::kAjusteCuentas);
    for (size_t k = 12; k < 18; k += 2)
        pregunta += p[k] + " → " + p[k + 1] + (k == 16 ? ".\n" : ", ");
    pregunta += std::string(msg::kAjustePredio) + p[18] + std::string(msg::kAjusteDelAnio) + p[19] +
                std::string(msg::kAjusteVenceran) + p[20] + ".";
    if (!preguntar(pregunta)) return false;

    auto folder = storage::DataFolder::open(m_ctx.session.dataFolder());
    if (!folder) return mostrarFalla(folder.status()), false;
    // Both tables first, so a missing or held one stops it before anything.
    std::vector<std::unique_ptr<storage::Table>> tablas;
    // The order matters: the loop below takes index 0 as ICTRAKEL and index 1 as JVTRAKEL.
    for (const char* n : {"ICTRAKEL", "JVTRAKEL"}) {
        (void)m_ctx.workspace.close(n);
        auto t = abrirTabla(**folder, n, storage::OpenMode::Exclusive);
        if (!t) return false;
        tablas.push_back(std::move(*t));
    }
    const int anioPagos = std::atoi(p[4].c_str()), anioPredio = std::atoi(p[19].c_str());
    // Both dates were accepted by parametros and rewritten as day/month/year, so reading them
    // again cannot come back empty.
    const expr::Date vence = *fechaDe(p[11]), vencePredio = *fechaDe(p[20]);
    // Payment rows carry their amounts negative.
    auto negativo = [](const std::string& monto) {
        return expr::Value(-*expr::Decimal::parse(monto));
    };
    auto st = [&]() -> storage::Status {
        auto tx = (*folder)->begin();
        if (!tx) return tx.status();
        for (size_t k = 0; k < tablas.size(); ++k) {
            storage::Table& t = *tablas[k];
            // JVTRAKEL needs only these four columns, ICTRAKEL five more. A missing one ends the
            // process; when JVTRAKEL is at fault the changes to ICTRAKEL have already been made,
            // but not committed.
            std::vector<const char*> columnas = {"apu_dir", "tipo", "prdopago", "vence"};
            if (k == 0)
                for (const char* f : {"codcon", "numero", "monto", "interes", "codigo"})
                    columnas.push_back(f);
            std::map<std::string, size_t> col;
            for (const char* f : columnas) {
                const int i = t.fieldIndex(f);
                if (i < 0)
                    return storage::Status::invalid(std::string(k ? "JVTRAKEL" : "ICTRAKEL") +
                                                    " lacks " + f);
                col[f] = size_t(i);
            }
            // Changes are held back until the scan of the table has ended well, and then applied
            // by record number.
            std::vector<std::pair<uint32_t, storage::Record>> cambios;
            std::vector<uint32_t> borrar;
            auto c = t.scan();
            for (; c.valid(); (void)c.next()) {
                auto leida = t.read(c.recno());
                if (!leida) return leida.status();
                storage::Record r = std::move(*leida);
                bool cambio = false;
                // Reads the record as changed so far. The values the tests depend on are therefore
                // copied into constants before poner is first called, so that setting a new
                // invoice number does not alter a later comparison.
                auto texto = [&](const char* f) { return core::text::trimmed(r[col[f]].text()); };
                // Marks the row as changed only if the new value differs, so rows that already
                // hold the right values are not written again.
                auto poner = [&](const char* f, expr::Value x) {
                    cambio = cambio || !(r[col[f]] == x);
                    r[col[f]] = std::move(x);
                };
                const std::string apu = texto("apu_dir"), tipo = texto("tipo");
                const int anio = int(r[col["prdopago"]].number().toInt64());
                if (k == 1) {
                    // The property's charges of that year get the new due date.
                    if (apu == p[18] && tipo == "FC" && anio == anioPredio)
                        poner("vence", expr::Value(vencePredio));
                } else {
                    const std::string codcon = texto("codcon"), numero = texto("numero");
                    // Tested separately from the payments below, not as an alternative. If both
                    // invoices typed are the same, a row of the payments' year is adjusted here
                    // and then deleted there.
                    if (apu == p[0] && tipo == "CA" && codcon == "FORMU" && numero == p[1])
                        poner("monto", negativo(p[2]));
                    if (apu == p[0] && tipo == "CA" && numero == p[3] && anio == anioPagos) {
                        // The continue skips both the account replacement and the list of changes,
                        // so a record number never stands in both lists.
                        if (codcon == "PATNE" || codcon == "FORMU") {
                            borrar.push_back(c.recno());
                            continue;
                        }
                        // Only the four concepts with a typed amount move to the new invoice and
                        // due date; a payment of any other concept can still have its account
                        // replaced below.
                        if (auto it = valores.find(codcon); it != valores.end()) {
                            poner("monto", negativo(it->second));
                            // The interest is stored with the sign typed, unlike the amount, and
                            // may be zero.
                            if (codcon == "RORAZ")
                                poner("interes", expr::Value(*expr::Decimal::parse(p[6])));
                            poner("numero", expr::Value(p[10]));
                            poner("vence", expr::Value(vence));
                        }
                    }
                    // Each row's account is matched against the code it had.
                    const std::string codigo = texto("codigo");
                    // Applies to rows of any establishment. Pairs do not chain: with A to B and B
                    // to C, a row holding A ends with B, because codigo is a copy taken
                    // beforehand. If the same old code was typed twice, the break lets the first
                    // pair win.
                    for (size_t i = 12; i < 18; i += 2)
                        if (codigo == p[i]) {
                            poner("codigo", expr::Value(p[i + 1]));
                            break;
                        }
                }
                if (cambio) cambios.emplace_back(c.recno(), std::move(r));
            }
            STORAGE_TRY(c.status());
            // update takes a complete record, which is why the scan reads whole rows even to
            // change a single field.
            for (const auto& [n, r] : cambios) STORAGE_TRY(t.update(n, r));
            for (uint32_t n : borrar) STORAGE_TRY(t.setDeleted(n, true));
        }
        return tx->commit();
    }();
    if (!st) return mostrarFalla(st), false;
    m_ctx.dialogs.info(msg::kRealizadoConExito);
    return true;
}

// Shows a message for each way of failing before returning, so callers simply give up without
// another one. A busy or missing table is named in plain words; other failures go through
// mostrarFalla.
storage::Result<std::unique_ptr<storage::Table>> ProcesosEspeciales::abrirTabla(
    storage::DataFolder& carpeta, std::string_view nombre, storage::OpenMode modo) {
    auto t = carpeta.openTable(nombre, {modo, 0});
    if (t) return t;
    if (t.status().code() == storage::Code::Locked)
        m_ctx.dialogs.stop(std::string(msg::kTablaOcupada) + std::string(nombre) +
                           std::string(msg::kTablaOcupada2));
    else if (t.status().code() == storage::Code::NotFound)
        m_ctx.dialogs.stop(std::string(msg::kNoExisteTabla) + std::string(nombre));
    else
        mostrarFalla(t.status());
    return t;
}

// The second box tells the user that the process was not carried out, so this belongs to failures
// before the commit. A packing that fails afterwards is shown as a warning instead.
void ProcesosEspeciales::mostrarFalla(const storage::Status& st) {
    m_ctx.dialogs.stop(std::string(msg::kErrorNo) + std::to_string(static_cast<int>(st.code())) +
                           std::string(msg::kMensaje) + core::spanishMessage(st),
                       msg::kTituloError);
    m_ctx.dialogs.stop(msg::kNoSeRealizo);
}

// Changes the voucher type from NC to IN on rows of type CA and leaves other rows alone. The rows
// are collected first and rewritten in one transaction.
bool ProcesosEspeciales::TIPOS() {
    if (!permitido() || !preguntar(msg::kPreguntaTipos)) return false;
    auto folder = storage::DataFolder::open(m_ctx.session.dataFolder());
    if (!folder) return mostrarFalla(folder.status()), false;
    (void)m_ctx.workspace.close("ICTRAKEL");
    auto t = abrirTabla(**folder, "ICTRAKEL", storage::OpenMode::Exclusive);
    if (!t) return false;
    const int iTipo = (*t)->fieldIndex("tipo"), iComp = (*t)->fieldIndex("tipo_comp");
    auto st = [&]() -> storage::Status {
        // The indexes are tested inside the lambda so that a missing field is reported the same
        // way as a failed write.
        if (iTipo < 0 || iComp < 0) return storage::Status::invalid("ICTRAKEL lacks tipo");
        std::vector<uint32_t> filas;
        auto c = (*t)->scan();
        for (; c.valid(); (void)c.next())
            if (trimRight(c.get(iTipo).text()) == "CA" && trimRight(c.get(iComp).text()) == "NC")
                filas.push_back(c.recno());
        STORAGE_TRY(c.status());
        auto tx = (*folder)->begin();
        if (!tx) return tx.status();
        for (uint32_t r : filas) {
            auto rec = (*t)->read(r);
            if (!rec) return rec.status();
            (*rec)[size_t(iComp)] = expr::Value(std::string("IN"));
            STORAGE_TRY((*t)->update(r, *rec));
        }
        return tx->commit();
    }();
    if (!st) return mostrarFalla(st), false;
    m_ctx.dialogs.info(msg::kRealizadoConExito);
    return true;
}

// Removes duplicate movements by rebuilding the table with one row for each distinct key of twelve
// fields. The surviving rows end up in key order, not in the order they had.
bool ProcesosEspeciales::XXELI() {
    if (!permitido() || !preguntar(msg::kPreguntaXxeli)) return false;
    auto folder = storage::DataFolder::open(m_ctx.session.dataFolder());
    if (!folder) return mostrarFalla(folder.status()), false;
    (void)m_ctx.workspace.close("ICTRAKEL");
    auto t = abrirTabla(**folder, "ICTRAKEL", storage::OpenMode::Exclusive);
    if (!t) return false;
    storage::Table& tabla = **t;
    // The key: the ten columns of the process, then the concept and the
    // amount, so rows that differ in either are no duplicates.
    std::vector<int> clave;
    for (const char* f : {"codigo", "apu_dir", "emision", "tipo", "numero", "comproba", "vence",
                          "detalle", "tipo_comp", "hora", "codcon", "monto"}) {
        clave.push_back(tabla.fieldIndex(f));
        if (clave.back() < 0)
            return mostrarFalla(storage::Status::invalid(std::string("ICTRAKEL lacks ") + f)),
                   false;
    }
    auto st = [&]() -> storage::Status {
        std::map<std::vector<std::string>, uint32_t> primeras;  // key -> first row
        auto c = tabla.scan();
        for (; c.valid(); (void)c.next()) {
            std::vector<std::string> k;
            // The raw field contents are compared, with no trimming or conversion, so two rows are
            // duplicates only if the twelve fields match exactly as stored.
            for (int i : clave) k.emplace_back(c.raw(i));
            // emplace leaves an existing key alone, so the first row scanned is the one kept: if
            // rows 3, 8 and 9 are alike, row 3 stays.
            primeras.emplace(std::move(k), c.recno());
        }
        STORAGE_TRY(c.status());
        // The kept rows in key order, in TRAKEL (which stays afterwards),
        // then in place of ICTRAKEL's rows.
        if (auto p = (*folder)->find("TRAKEL")) STORAGE_TRY(storage::dropTable(*p));
        {
            // The inner block ends the use of the new TRAKEL before reemplazarFilas is given it by
            // name as the source of the rows.
            auto destino = (*folder)->createTable("TRAKEL", tabla.fields(), tabla.flavor());
            if (!destino) return destino.status();
            for (const auto& [k, r] : primeras) {
                auto rec = tabla.read(r);
                if (!rec) return rec.status();
                // The copy is to be a live row, whatever flag came with the record read.
                rec->deleted = false;
                auto a = (*destino)->append(*rec);
                if (!a) return a.status();
            }
        }
        return detail::reemplazarFilas(**folder, tabla, {"TRAKEL"});
    }();
    if (!st) return mostrarFalla(st), false;
    // By now the rows are already replaced, so a failed packing only warns and the process still
    // counts as done.
    if (storage::Status p = tabla.pack(); !p) m_ctx.dialogs.warn(core::spanishMessage(p));
    return true;
}

// Deletes the rows of ICMATDES whose descuentos is blank, then packs the table so they leave the
// file. The marks are committed first; if the packing fails they remain and the user is only
// warned.
bool ProcesosEspeciales::Descuentos() {
    if (!permitido() || !preguntar(msg::kPreguntaDescuentos)) return false;
    auto folder = storage::DataFolder::open(m_ctx.session.dataFolder());
    if (!folder) return mostrarFalla(folder.status()), false;
    (void)m_ctx.workspace.close("ICMATDES");
    auto t = abrirTabla(**folder, "ICMATDES", storage::OpenMode::Exclusive);
    if (!t) return false;
    const int iDesc = (*t)->fieldIndex("descuentos");
    auto st = [&]() -> storage::Status {
        if (iDesc < 0) return storage::Status::invalid("ICMATDES lacks descuentos");
        std::vector<uint32_t> vacias;
        auto c = (*t)->scan();
        for (; c.valid(); (void)c.next())
            if (core::text::trim(c.get(iDesc).text()).empty()) vacias.push_back(c.recno());
        STORAGE_TRY(c.status());
        auto tx = (*folder)->begin();
        if (!tx) return tx.status();
        for (uint32_t r : vacias) STORAGE_TRY((*t)->setDeleted(r, true));
        return tx->commit();
    }();
    if (!st) return mostrarFalla(st), false;
    if (storage::Status p = (*t)->pack(); !p) m_ctx.dialogs.warn(core::spanishMessage(p));
    m_ctx.dialogs.warn(msg::kDescuentosCuadrados);
    return true;
}

// Builds the rows of ICLIQBAS by joining three tables: each balance in ICTRASAL is matched to the
// establishment's activities in ICMATACT, and each activity to the tariffs in ICACTIV with the
// same code and group. Rows are only appended; what ICLIQBAS already holds is not touched.
bool ProcesosEspeciales::LIQUIDAR() {
    if (!permitido() || !preguntar(msg::kPreguntaLiquidar)) return false;
    auto folder = storage::DataFolder::open(m_ctx.session.dataFolder());
    if (!folder) return mostrarFalla(folder.status()), false;
    auto abrir = [&](std::string_view nombre, storage::OpenMode modo) {
        return abrirTabla(**folder, nombre, modo);
    };
    // The three source tables are opened read-only because just ICLIQBAS is written. All four are
    // opened before any work, so a missing or busy one stops the process early.
    auto saldos = abrir("ICTRASAL", storage::OpenMode::ReadOnly);
    if (!saldos) return false;
    auto actividades = abrir("ICMATACT", storage::OpenMode::ReadOnly);
    if (!actividades) return false;
    auto tarifas = abrir("ICACTIV", storage::OpenMode::ReadOnly);
    if (!tarifas) return false;
    auto bases = abrir("ICLIQBAS", storage::OpenMode::Shared);
    if (!bases) return false;
    // A missing field counts as zero, as campo takes one for an empty text.
    auto numero = [](const storage::Cursor& c, storage::Table& t, const char* campo) {
        const int i = t.fieldIndex(campo);
        return i < 0 ? expr::Decimal{} : c.get(i).number();
    };
    // Every visible row of a table, the scan's error returned.
    auto recorrer = [](storage::Table& t, const auto& fn) -> storage::Status {
        auto c = t.scan();
        for (; c.valid(); (void)c.next()) STORAGE_TRY(fn(c));
        return c.status();
    };
    auto st = [&]() -> storage::Status {
        // The activities of each establishment, and the tariff rows.
        std::multimap<std::string, std::pair<std::string, std::string>> deEstab;
        // An establishment may have several activities, so they go into a multimap under its
        // matricula. It is filled before the balances are read, to avoid a scan of ICMATACT for
        // each of them.
        STORAGE_TRY(recorrer(**actividades, [&](const storage::Cursor& c) {
            deEstab.emplace(campo(c, **actividades, "matricula"),
                            std::make_pair(campo(c, **actividades, "cod_activ"),
                                           campo(c, **actividades, "grupo")));
            return storage::Status{};
        }));
        struct Tarifa {
            std::string codigo, grupo;
            expr::Decimal porcentaje;
        };
        std::vector<Tarifa> lista;
        STORAGE_TRY(recorrer(**tarifas, [&](const storage::Cursor& c) {
            lista.push_back({campo(c, **tarifas, "codigo"), campo(c, **tarifas, "grupo"),
                             numero(c, **tarifas, "porcentaje")});
            return storage::Status{};
        }));
        storage::Table& b = **bases;
        // Begun only after the activities and tariffs have been read; the appends for all balances
        // then share this transaction.
        auto tx = (*folder)->begin();
        if (!tx) return tx.status();
        STORAGE_TRY(recorrer(**saldos, [&](const storage::Cursor& c) -> storage::Status {
            const int anio = int(numero(c, **saldos, "prdopago").toInt64());
            const expr::Decimal ingresos = numero(c, **saldos, "ingresos");
            const expr::Decimal monto = numero(c, **saldos, "monto");
            const std::string matricula = campo(c, **saldos, "matricula");
            // An establishment without activities gives an empty range and so gets no row.
            auto [desde, hasta] = deEstab.equal_range(matricula);
            for (auto it = desde; it != hasta; ++it) {
                for (const auto& t : lista) {
                    // The list is walked to its end, so each tariff row that matches in both code
                    // and group produces a row of its own.
                    if (t.codigo != it->second.first || t.grupo != it->second.second) continue;
                    storage::Record r = b.blank();
                    auto poner = [&](const char* campo, expr::Value v) {
                        if (int i = b.fieldIndex(campo); i >= 0) r[size_t(i)] = std::move(v);
                    };
                    poner("registro", std::string("01"));
                    poner("matricula", matricula);
                    poner("actividad", t.codigo);
                    // The amounts are not divided among the activities. An establishment with two
                    // activities and one tariff each gets two rows, both with the full income and
                    // the full amount.
                    poner("ingresosbr", ingresos);
                    poner("basegravab", ingresos);
                    poner("tarifa", t.porcentaje);
                    poner("baseimpues", monto);
                    poner("totalbase", monto);
                    poner("periodo", std::to_string(anio));
                    poner("avoin", ingresos);
                    poner("corrige", std::string("N"));
                    // The issue date is 1 January of the balance's year, and stays blank when that
                    // year makes no valid date.
                    if (auto d = expr::Date::fromYmd(anio, 1, 1)) poner("emision", *d);
                    auto a = b.append(r);
                    if (!a) return a.status();
                }
            }
            return {};
        }));
        return tx->commit();
    }();
    if (!st) return mostrarFalla(st), false;
    m_ctx.dialogs.info(msg::kRealizadoConExito);
    return true;
}

// Hands one month's receipt rows over for integration again. The month comes from the caller and
// the year from the session's working year. The rows are found and counted before the question,
// which quotes their number.
bool ProcesosEspeciales::ReIntegrar(std::string_view mes) {
    const std::string mm = core::text::trimmed(mes);
    // Only "01" to "12" becomes part of a file name or a command line.
    if (!billing::isMonthText(mm)) {
        m_ctx.dialogs.stop(billing::monthNotOnlineMessage(mm));
        return false;
    }
    if (!permitido()) return false;
    const auto hand = billing::HandOverContext::fromSession(m_ctx.session);
    if (!billing::checkMonthOnline(m_ctx.dialogs, hand.dataFolder, hand.program.build, mm))
        return false;
    const std::string anio = m_ctx.session.workingYear();
    auto filas = billing::receiptRowsOfMonth(hand.dataFolder, std::atoi(anio.c_str()), mm);
    if (!filas) return mostrarFalla(filas.status()), false;
    if (filas->empty()) {
        m_ctx.dialogs.stop(std::string(msg::kNoHayMovimientos) + mm +
                           std::string(msg::kParaIntegrar));
        return false;
    }
    if (!preguntar(std::string(msg::kPreguntaReintegrar) + mm + " de " + anio + " (" +
                   std::to_string(filas->size()) + std::string(msg::kFilasDeRecibo)))
        return false;
    auto staging = billing::Staging::begin(hand);
    if (!staging) {
        // A locked staging area ends the process without a failure box from here; other errors are
        // shown.
        if (staging.status().code() != storage::Code::Locked) mostrarFalla(staging.status());
        return false;
    }
    {
        // The block commits the staged rows and ends the transaction before handOver is called, so
        // the hand-over does not run with it still open.
        auto tx = storage::Transaction::begin(hand.dataFolder);
        if (!tx) return mostrarFalla(tx.status()), false;
        storage::Status st = (*staging)->stageReintegration(*filas);
        if (st) st = tx->commit();
        if (!st) return mostrarFalla(st), false;
    }
    const auto salida = (*staging)->handOver(m_ctx.runner, m_ctx.dialogs, mm);
    // Any outcome other than Failed counts as done and is followed by the reminder for that month.
    if (salida == billing::HandOverOutcome::Failed) return false;
    m_ctx.dialogs.info(std::string(msg::kReorganice) + mm);
    return true;
}

}  // namespace processes
