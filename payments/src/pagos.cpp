/*
 * Runs the payment screen, which also serves annulment and prescription: it values an
 * establishment's debt, lets rows be marked in order, registers the means of payment and hands the
 * result to a callback. abrir takes the lock and prepares the tables, cargar values an
 * establishment, marcar builds the totals, and abrirMedio with the methods for each means covers
 * them before aceptar. Running totals live in members and are copied to session variables by
 * publicar, so a change to them has to be followed by that call. The means are kept twice, as
 * entries for the payment and as lines mirrored in TEMFORMPAGOIC. cerrar undoes what abrir
 * acquired and gives up the lock last.
 */
#include "payments/pagos.h"

#include <algorithm>
#include <cctype>

#include "catalog/once_only.h"
#include "core/engine_messages.h"
#include "core/lookups/targets.h"
#include "core/screen_lock.h"
#include "core/settings.h"
#include "lectura.h"
#include "payments/mensajes.h"
#include "payments/temporales.h"
#include "storage/table.h"

namespace payments {

using expr::Decimal;
using expr::Value;
namespace cfg = core::settings;
namespace f4de = core::lookups::f4de;
namespace t = textos_pagos;

namespace {

constexpr std::string_view kLockName = "FRMPRESCRIP";
constexpr std::string_view kPantallaEnUso =
    "La pantalla de pagos está abierta en otra estación de trabajo sobre esta carpeta de datos.\n"
    "Ciérrela allí e intente de nuevo.";
constexpr std::string_view kReciboEnUso =
    "La tabla ICRECIBO está en uso en otra estación de trabajo (pagos o boletín de deudores).\n"
    "Cierre allí la pantalla que la usa e intente de nuevo.";
constexpr std::string_view kMontoPositivo = "El monto debe ser mayor que cero";

// A blank entry, recognised by its empty tipoBan, stands for "no means yet". m_medios starts with
// one and agregarMedio overwrites it.
MedioPago filaInicial() {
    return {};
}

std::string mayus(std::string_view s) {
    return core::text::upper(s);
}

// The number a text starts with ("10%" reads 10, "abc" reads 0).
Decimal numeroInicial(std::string_view texto) {
    const std::string s = core::text::trimmed(texto);
    size_t n = 0;
    bool punto = false;
    // A second dot, a comma or a sign ends the number: "12.5.3" reads 12.5, "1,500" reads 1 and
    // "-5" reads 0.
    while (n < s.size() &&
           (std::isdigit(static_cast<unsigned char>(s[n])) || (s[n] == '.' && !punto))) {
        punto = punto || s[n] == '.';
        ++n;
    }
    auto d = Decimal::parse(s.substr(0, n));
    return d ? *d : Decimal{};
}

// The layout used when the folder has no ICFRMPGO table to copy one from.
storage::Layout layoutFormaPago() {
    return {{"tipo", 'C', 2, 0},
            {"numero", 'C', 20, 0},
            {"detalle", 'C', 60, 0},
            {"monto", 'N', 17, 2}};
}

}  // namespace

Pagos::Pagos(core::Session& session, core::Dialogs& dialogs)
    : m_session(session), m_dialogs(dialogs), m_carpeta(session.dataFolder()) {
    m_medios.push_back(filaInicial());
}

// Covers the early returns of abrir too: destroying a half-opened object releases the lock and the
// tables it had got so far.
Pagos::~Pagos() {
    cerrar();
}

storage::Result<std::unique_ptr<Pagos>> Pagos::abrir(
    core::Session& session, core::Dialogs& dialogs, std::string_view modulo,
    std::shared_ptr<const PoliticaValoracion> politica, const NombresValoracion& nombres) {
    std::unique_ptr<Pagos> p(new Pagos(session, dialogs));
    const std::string codigo = mayus(core::text::trimmed(modulo));
    // Codes other than these two open the plain payments screen and leave m_modo at its initial
    // value.
    if (codigo == "KEL36") {
        p->m_modo = ModoPagos::Anulacion;
        p->m_nombre = "ANULACION";
        p->m_caption = std::string(t::kCaptionAnulacion);
    } else if (codigo == "KEL35") {
        p->m_modo = ModoPagos::Prescripcion;
        p->m_nombre = "PRESCRIPCION";
        p->m_caption = std::string(t::kCaptionPrescripcion);
    } else {
        p->m_nombre = "PAGOS";
        p->m_caption = std::string(t::kCaptionPagos);
    }

    // One payments screen per data folder: its scratch tables have fixed names.
    auto lock = core::ScreenLock::acquire(p->m_carpeta, kLockName);
    if (!lock) {
        if (lock.status().code() == storage::Code::Locked)
            dialogs.stop(kPantallaEnUso);
        else
            dialogs.stop("No se pudo abrir la pantalla de pagos: " + lock.status().message());
        return lock.status();
    }
    // Held by the object from here on, so the lock lasts until cerrar.
    p->m_lock = std::move(lock.value());

    // The payment state starts clean.
    session.set(cfg::kF4de, std::string(f4de::kPagos));
    session.set("NumeroRecibo", std::string());
    session.set("G_NOMREPORTE", std::string("recibo") + std::string(13, ' '));
    session.set("varprescri", p->modoPago());
    session.set(cfg::kEsprescripcion, false);
    // TEMFORMPAGOIC is not open yet, so this resets members and session variables and writes no
    // table.
    p->nuevoPago();

    // ICRECIBO stays open exclusively until cerrar, which keeps other stations out of it. If the
    // folder has no such table, m_recibo stays null and the opening goes on.
    if (auto ruta = storage::findFile(p->m_carpeta, "ICRECIBO")) {
        storage::OpenOptions o;
        o.mode = storage::OpenMode::Exclusive;
        auto r = storage::Table::open(*ruta, o);
        if (!r) {
            if (r.status().code() == storage::Code::Locked)
                dialogs.stop(kReciboEnUso);
            else
                dialogs.stop("No se pudo procesar la tabla " +
                             core::tableError("ICRECIBO", r.status()));
            return r.status();
        }
        p->m_recibo = std::move(r.value());
    }
    STORAGE_TRY(p->leerParametros());
    STORAGE_TRY(p->crearFormaPago());
    auto tablas = TablasDeValoracion::reservar(p->m_carpeta, dialogs, nombres);
    if (!tablas) return tablas.status();
    p->m_tablas = std::move(tablas.value());
    p->m_motor = std::make_unique<MotorDeuda>(p->m_carpeta, session, dialogs, std::move(politica));

    // The payment date box starts with the working date.
    p->m_fecha = session.workingDate();
    session.set(cfg::kFecCa, p->m_fecha);
    session.set(cfg::kFecFc, p->m_fecha);
    return p;
}

// Loads the discount parameters from the first row of ICPARAME. With no table or no rows, zeros
// are still stored, which replaces values left from an earlier use of the session; a zero autodesc
// makes abrirMedio refuse the extra discount.
storage::Status Pagos::leerParametros() {
    auto tabla = detail::Tabla::abrir(m_carpeta, "ICPARAME");
    int autodesc = 0, anodscto = 0;
    Decimal porcenta;
    if (tabla) {
        auto filas = tabla->filas();
        if (!filas) {
            m_dialogs.stop("No se pudo procesar la tabla " +
                           core::tableError("ICPARAME", filas.status()));
            return filas.status();
        }
        if (!filas->empty()) {
            const storage::Record& r = filas->front();
            autodesc = static_cast<int>(tabla->numero(r, "autodesc").toInt64());
            porcenta = tabla->numero(r, "porcenta");
            anodscto = static_cast<int>(tabla->numero(r, "anodscto").toInt64());
        }
    } else if (tabla.status().code() != storage::Code::NotFound) {
        m_dialogs.stop("No se pudo procesar la tabla " +
                       core::tableError("ICPARAME", tabla.status()));
        return tabla.status();
    }
    m_session.set(cfg::kAutodesc, autodesc);
    m_session.set(cfg::kPorcenta, porcenta);
    m_session.set(cfg::kAnoDescuento, anodscto);
    return {};
}

// Makes TEMFORMPAGOIC anew at each opening, so lines from an earlier session do not survive.
storage::Status Pagos::crearFormaPago() {
    auto fallo = [&](const storage::Status& st) {
        m_dialogs.stop("No se pudo procesar la tabla " + core::tableError("TEMFORMPAGOIC", st));
        return st;
    };
    storage::Layout layout = layoutFormaPago();
    if (auto plantilla = storage::findFile(m_carpeta, "ICFRMPGO")) {
        auto l = storage::readLayout(*plantilla);
        if (!l) return fallo(l.status());
        // The template's layout replaces the built-in one entirely, so it may lack some of the
        // fields; escribirMedios allows for that.
        layout = *l;
    }
    if (auto viejo = storage::findFile(m_carpeta, "TEMFORMPAGOIC")) {
        storage::Status st = storage::dropTable(*viejo);
        if (!st.isOk()) return fallo(st);
    }
    auto c = storage::Table::create(m_carpeta / "TEMFORMPAGOIC.DBF", layout);
    if (!c) return fallo(c.status());
    // Copied before the reset below, which destroys the table object that owns the path.
    const std::filesystem::path ruta = (*c)->path();
    // The handle from create is closed first, as the exclusive opening that follows could conflict
    // with it.
    c.value().reset();
    storage::OpenOptions o;
    o.mode = storage::OpenMode::Exclusive;
    auto abierta = storage::Table::open(ruta, o);
    if (!abierta) return fallo(abierta.status());
    m_formaPago = std::move(abierta.value());
    return {};
}

// Drops marks, totals and means but keeps the loaded establishment and its valuation. Rows are
// unmarked together with the totals; a mark left behind would later make marcar subtract amounts
// that are no longer in the sums.
void Pagos::nuevoPago() {
    m_arrfilas.clear();
    m_totalint = m_totaldes = m_totalneto = m_suma = m_ttalrecibido = m_descuentoF9 = Decimal{};
    m_entregado = Decimal{};
    m_interesCaja = m_descuentoCaja = m_netoCaja = Decimal{};
    m_filasMedios.clear();
    m_medios.assign(1, filaInicial());
    for (FilaDeuda& d : m_deudas) d.marcar = false;
    m_session.set("YARECIBO", false);
    if (m_formaPago) (void)escribirMedios();
    publicar();
}

// The session holds copies, so they stay at the old figures until this runs.
void Pagos::publicar() {
    m_session.set(cfg::kTtalrecibido, m_ttalrecibido);
    m_session.set("descuentoF9", m_descuentoF9);
    m_session.set("totalint", m_totalint);
    m_session.set("totaldes", m_totaldes);
    m_session.set("totalneto", m_totalneto);
    m_session.set("sumacum", m_suma);
}

bool Pagos::cambiarFecha(const expr::Date& fecha) {
    // An empty date is refused before anything changes, so the previous date stays in force.
    if (fecha.isEmpty()) return false;
    const bool cambio = fecha != m_fecha;
    m_fecha = fecha;
    m_session.set(cfg::kFecCa, fecha);
    m_session.set(cfg::kFecFc, fecha);
    // The rows shown are the debt at the date the lines will carry.
    if (cambio && m_val && !m_matricula.empty()) {
        nuevoPago();
        if (!valorarCargado()) m_matricula.clear();
    }
    return true;
}

bool Pagos::cargar(std::string_view texto) {
    const std::string codigo = core::text::trimmed(texto);
    // A blank box is accepted and leaves the current establishment as it is.
    if (codigo.empty()) return true;
    // Opened with its index so that filasDe can use the MATRICULA tag instead of scanning.
    auto icmae = detail::Tabla::abrir(m_carpeta, "ICMAE", true);
    if (!icmae) {
        m_dialogs.stop("No se pudo procesar la tabla " + core::tableError("ICMAE", icmae.status()));
        return false;
    }
    auto filas = icmae->filasDe("matricula", "MATRICULA", codigo);
    if (!filas) {
        m_dialogs.stop("No se pudo procesar la tabla " + core::tableError("ICMAE", filas.status()));
        return false;
    }
    // Up to this point nothing has been altered, so an unknown code leaves the previous
    // establishment and its marks in place.
    if (filas->empty()) {
        m_dialogs.stop(t::kMatriculaNoExiste);
        return false;
    }
    const storage::Record& r = filas->front();
    nuevoPago();
    // valorarCargado reads the establishment from this member, so it has to be set before the
    // call.
    m_matricula = codigo;
    m_nombreEst = " " + icmae->texto(r, "nombre_est") + " ";
    m_propietario = " " + icmae->texto(r, "apellidos") + " " + icmae->texto(r, "nombres") + " ";
    m_session.set(cfg::kLamatricula, codigo);
    if (!valorarCargado()) {
        m_matricula.clear();
        return false;
    }
    return true;
}

// Values the establishment in m_matricula at m_fecha. The old valuation, rows and flags are
// dropped first, so whatever fails afterwards leaves an empty, disabled grid and not stale debt.
bool Pagos::valorarCargado() {
    m_val.reset();
    m_deudas.clear();
    m_gridHabilitado = m_botones = m_imprimir = m_sinTasas = false;
    m_actual = -1;
    // The once-only concepts are read at each valuation, so a change made in
    // the parameters holds from the next establishment on.
    const auto unaVez = catalog::leerConceptosUnaVez(m_carpeta);
    // If the once-only concepts cannot be read, the valuation goes ahead with an empty list.
    auto v = m_motor->valorar(
        {m_matricula, m_fecha, modoPago(), unaVez ? catalog::textoDeConceptos(*unaVez) : ""});
    if (!v) return false;
    if (v->yaPago || v->deudas.empty()) {
        // Without movements the engine has said so already.
        if (!v->sinMovimientos) m_dialogs.info(kSinDeuda);
        return false;
    }
    // The scratch tables are written before the members are filled, so a failed write leaves no
    // valuation loaded.
    if (!m_tablas->escribir(*v).isOk()) return false;
    m_val = std::move(v.value());
    // The grid works on a copy: marks and the adjustment below do not reach m_val->deudas.
    m_deudas = m_val->deudas;
    // Payment lines of an establishment paying by instalments carry no
    // discount: the rows show none and their net is what the lines collect.
    if (modoPago() && m_val->cuotas > 1) {
        for (FilaDeuda& d : m_deudas) {
            Decimal llevado;
            if (const Desglose* g = m_val->desglose(d))
                for (const LineaDesglose& l : *g) llevado += l.descuento;
            // Taking away a negative discount raises the net: lines carrying -500 in total turn
            // 9500 into 10000. A row without a breakdown keeps its net.
            d.neto -= llevado;
            d.descuen = Decimal{};
        }
    }
    m_sinTasas = m_val->faltanTasas;
    m_botones = modoPago();
    m_gridHabilitado = true;
    // Must come after the rows are in place, since moverA ignores an index outside them.
    moverA(0);
    return true;
}

// Lets the callback edit valuation and rows in place, then rewrites the scratch tables and selects
// the current row again. The tables are written from the valuation, so a change made just to the
// rows does not get there.
bool Pagos::cambiarValoracion(
    const std::function<void(Valoracion&, std::vector<FilaDeuda>&)>& cambio) {
    if (!m_val) return false;
    cambio(*m_val, m_deudas);
    if (!m_tablas->escribir(*m_val).isOk()) return false;
    moverA(m_actual < 0 ? 0 : m_actual);
    return true;
}

bool Pagos::sinDescuentos() const {
    return m_val && modoPago() && m_val->cuotas > 1;
}

// Adds the net of all rows, marked or not, rounded to whole units; without a valuation the text is
// empty.
std::string Pagos::deudaTotal() const {
    if (!m_val) return {};
    Decimal total;
    for (const FilaDeuda& d : m_deudas) total += d.neto;
    return total.round(0).toString(0);
}

void Pagos::moverA(int fila) {
    if (m_matricula.empty() || fila < 0 || fila >= static_cast<int>(m_deudas.size())) return;
    m_actual = fila;
    const FilaDeuda& d = m_deudas[static_cast<size_t>(fila)];
    // A row without a due date is taken as "no debt": the concepts and sums are emptied both in
    // memory and in their two scratch tables.
    if (d.vence.isEmpty()) {
        m_dialogs.info(kSinDeuda);
        m_val->filasConceptos.clear();
        m_val->sumas.clear();
        for (const char* nombre : {"TEMPOCAMPOIC", "LASSUMASIC"})
            if (storage::Table* tb = m_tablas->tabla(nombre)) (void)tb->zap();
        return;
    }
    m_imprimir = true;
    // While nothing is marked the boxes show the row under the cursor; once there are marks they
    // belong to the totals kept by marcar.
    if (m_arrfilas.empty()) {
        m_interesCaja = d.interes;
        m_descuentoCaja = d.descuen;
        m_netoCaja = d.neto;
    }
}

// The pointer leads into the current valuation and must not be kept past the next load or change
// of date. The match needs both due date and year; sumasActuales needs the year alone.
const FilaConceptos* Pagos::conceptosActuales() const {
    if (!m_val || m_actual < 0) return nullptr;
    const FilaDeuda& d = m_deudas[static_cast<size_t>(m_actual)];
    for (const FilaConceptos& f : m_val->filasConceptos)
        if (f.vence == d.vence && f.ano == d.anio()) return &f;
    return nullptr;
}

const SumaAnio* Pagos::sumasActuales() const {
    if (!m_val || m_actual < 0) return nullptr;
    const FilaDeuda& d = m_deudas[static_cast<size_t>(m_actual)];
    for (const SumaAnio& s : m_val->sumas)
        if (s.ano == d.anio()) return &s;
    return nullptr;
}

// Marks or unmarks a row and moves its amounts into or out of the totals. Marked rows have to form
// an unbroken run from the first, so marking goes upwards and unmarking downwards.
void Pagos::marcar(int indice) {
    if (!m_gridHabilitado || indice < 0 || indice >= static_cast<int>(m_deudas.size())) return;
    if (m_sinTasas) {
        m_dialogs.info(t::kSinTasasNoMarca);
        return;
    }
    FilaDeuda& d = m_deudas[static_cast<size_t>(indice)];
    // Row number and period joined, such as "32024" for row 3 of period "2024". The same text is
    // rebuilt on unmarking to find the entry to remove.
    const std::string entrada = std::to_string(d.fila) + d.periodo;
    if (!d.marcar) {
        // Finds the lowest unmarked row. With row 1 marked, asking for row 3 is refused with a
        // message naming row 2.
        int menor = d.fila;
        for (const FilaDeuda& o : m_deudas)
            if (!o.marcar) menor = std::min(menor, o.fila);
        if (d.fila > menor) {
            m_dialogs.info(std::string(t::kRegAMarcar) + std::to_string(menor));
            return;
        }
        // A debt issued after the payment date cannot be paid yet; one issued on that very day
        // can.
        if (d.emision > m_fecha) {
            m_dialogs.info(t::kFechaEmision);
            return;
        }
        d.marcar = true;
        m_arrfilas.push_back(entrada);
        m_totalint += d.interes;
        m_totaldes += d.descuen;
        m_totalneto += d.neto;
        // A row with zero net still enters the totals but leaves the two boxes unchanged.
        if (!d.neto.isZero()) {
            m_interesCaja = m_totalint;
            m_descuentoCaja = m_totaldes;
        }
    } else {
        // The mirror rule: with rows 1 to 3 marked, unmarking row 2 is refused and row 3 is named.
        int mayor = d.fila;
        for (const FilaDeuda& o : m_deudas)
            if (o.marcar) mayor = std::max(mayor, o.fila);
        if (d.fila < mayor) {
            m_dialogs.info(std::string(t::kRegADesmarcar) + std::to_string(mayor));
            return;
        }
        d.marcar = false;
        m_arrfilas.erase(std::remove(m_arrfilas.begin(), m_arrfilas.end(), entrada),
                         m_arrfilas.end());
        m_totalint -= d.interes;
        m_totaldes -= d.descuen;
        m_totalneto -= d.neto;
        if (m_totalint.sign() > 0) {
            m_interesCaja = m_totalint;
            m_descuentoCaja = m_totaldes;
        }
    }
    // The extra discount is negative and already inside m_totalneto, so subtracting it gives the
    // net without it: 9000 - (-1000) = 10000.
    m_suma = m_totalneto - m_descuentoF9;
    if (m_arrfilas.empty()) {
        // Nothing left to pay: the means go, and so does an extra discount
        // that no row carries any more.
        m_totalint = m_totaldes = m_totalneto = m_suma = m_descuentoF9 = Decimal{};
        m_interesCaja = m_descuentoCaja = Decimal{};
        limpiarFormaPago();
    }
    // Set after the empty case above, so the box drops to zero along with the totals.
    m_netoCaja = m_totalneto;
    publicar();
}

// --- payment means ---------------------------------------------------------

bool Pagos::hayEntidadEfectivo() {
    // A missing or unreadable ICEBADE counts as having no cash entity, and abrirMedio then refuses
    // cash.
    auto tabla = detail::Tabla::abrir(m_carpeta, "ICEBADE");
    if (!tabla) return false;
    auto filas = tabla->filas();
    if (!filas) return false;
    return std::any_of(filas->begin(), filas->end(), [&](const storage::Record& r) {
        return mayus(tabla->texto(r, "tipo")) == "FE";
    });
}

// Checks whether a means can be used now and describes its dialog. No value means refused, in some
// cases without a message. Opening switches the session's lookup group, and medioCerrado has to be
// called afterwards to restore it.
std::optional<DialogoMedio> Pagos::abrirMedio(Medio medio) {
    if (!modoPago() || !m_botones) return std::nullopt;
    // The extra discount does not depend on an outstanding balance; the other means need one above
    // zero.
    if (medio == Medio::Descuento) {
        if (m_session.integer(cfg::kAutodesc) != 1) return std::nullopt;
        if (sinDescuentos()) {
            m_dialogs.info(t::kCuotasSinDescuento);
            return std::nullopt;
        }
    } else if (saldo().sign() <= 0) {
        m_dialogs.message(core::Icon::None, t::kSinSaldo, "");
        return std::nullopt;
    }
    if (m_arrfilas.empty()) {
        m_dialogs.info(t::kSeleccioneRegistro);
        return std::nullopt;
    }
    DialogoMedio d;
    d.medio = medio;
    // Positions in cajas of the boxes that offer a lookup: the first by default, also the bank for
    // a cheque, none for the discount.
    d.cajasConsulta = {0};
    d.propuesta = saldo();
    switch (medio) {
        case Medio::Efectivo:
            if (!hayEntidadEfectivo()) {
                m_dialogs.stop(t::kSinEntidadEfectivo);
                return std::nullopt;
            }
            d.caption = "Pago en Efectivo";
            d.gestion = "PAGOS1";
            d.f4de = f4de::kEfectivo;
            d.cajas = {"Entidad Bancaria", "Monto"};
            // Cash replaces its own earlier entry, so that entry is left out of the sum. With a
            // net of 100000, a card of 30000 and cash of 20000 already registered, it proposes
            // 70000.
            d.propuesta = m_totalneto - otrosMedios("FE");
            break;
        case Medio::Tarjeta:
            d.caption = "Pago con Tarjeta";
            d.gestion = "PAGOS2";
            d.f4de = f4de::kTarjetas;
            d.cajas = {"Entidad Bancaria", "Número", "Monto"};
            break;
        case Medio::Cheque:
            d.caption = "Pago con Cheque";
            d.gestion = "PAGOS3";
            d.f4de = f4de::kBancos;
            d.cajas = {"Entidad Bancaria", "Banco", "Número de Cheque", "Monto"};
            d.cajasConsulta = {0, 1};
            break;
        case Medio::Deposito:
            d.caption = "Pago en Depósito";
            d.gestion = "PAGOS4";
            d.f4de = f4de::kEbade;
            d.cajas = {"Entidad Bancaria", "Número del depósito ", "Monto"};
            break;
        case Medio::Descuento:
            d.caption = "Descuento";
            d.gestion = "PAGOS5";
            d.f4de = m_session.text(cfg::kF4de);
            d.cajas = {"Monto / Porcentaje : "};
            d.cajasConsulta.clear();
            d.propuesta = Decimal{};
            break;
    }
    m_session.set(cfg::kF4de, d.f4de);
    return d;
}

Decimal Pagos::otrosMedios(std::string_view exceptoTipo) const {
    Decimal s;
    for (const MedioPago& m : m_medios)
        if (m.tipoBan != exceptoTipo) s += m.montoBan;
    return s;
}

// Returns true after showing the message, so callers leave at once. descuentoExtra uses it for its
// own text as well.
bool Pagos::entidadVacia(std::string_view entidad) {
    if (!core::text::trimmed(entidad).empty()) return false;
    m_dialogs.stop(t::kLlenarEntidad, "");
    return true;
}

void Pagos::agregarMedio(const MedioPago& m) {
    // The first real means takes the place of the blank entry; later ones are added after it.
    if (m_medios.size() == 1 && m_medios[0].tipoBan.empty())
        m_medios[0] = m;
    else
        m_medios.push_back(m);
}

bool Pagos::montoPositivo(const Decimal& monto) {
    if (monto.sign() > 0) return true;
    m_dialogs.stop(kMontoPositivo);
    return false;
}

// Takes the total that would result from the registration, not the new amount alone. Reaching the
// net exactly is allowed.
bool Pagos::cabeEnElNeto(const Decimal& recibido) {
    if (recibido <= m_totalneto) return true;
    m_dialogs.stop(t::kMontoNeto);
    return false;
}

Salida Pagos::medioRegistrado() {
    // Locks the marks, since the means were checked against the present net. A new valuation opens
    // the grid again.
    m_gridHabilitado = false;
    // escribirMedios shows the clerk its own failure to write TEMFORMPAGOIC.
    (void)escribirMedios();
    publicar();
    return Salida::Cerrar;
}

// Cash may exceed what is owed, and the excess is given as change. With a net of 100000, a card of
// 30000 and 80000 tendered, 110000 is received, the change is 10000 and 70000 is recorded.
Salida Pagos::efectivo(std::string_view entidad, const Decimal& monto) {
    if (entidadVacia(entidad)) return Salida::Cerrar;
    if (!montoPositivo(monto)) return Salida::MantenerFoco;
    const Decimal recibido = otrosMedios("FE") + monto;
    Decimal neto = monto;
    if (recibido > m_totalneto) {
        const Decimal vueltos = recibido - m_totalneto;
        m_dialogs.message(core::Icon::None, std::string(t::kVueltos) + vueltos.round(0).toString(0),
                          "");
        neto = monto - vueltos;
    }
    // There is one cash line and one cash entry at most: a second registration replaces the amount
    // instead of adding to it.
    auto fila = std::find_if(m_filasMedios.begin(), m_filasMedios.end(),
                             [](const FilaMedio& f) { return f.tipo == "FE"; });
    if (fila == m_filasMedios.end())
        m_filasMedios.push_back({"FE", "EFECTIVO", "EFECTIVO", neto});
    else
        fila->monto = neto;
    auto entrada = std::find_if(m_medios.begin(), m_medios.end(),
                                [](const MedioPago& m) { return m.tipoBan == "FE"; });
    if (entrada == m_medios.end())
        agregarMedio({core::text::trimmed(entidad), "FE", neto, "EFECTIVO", "EFECTIVO"});
    else
        entrada->montoBan = neto;
    // The amount tendered is kept apart from the recorded one because recalcularRecibido needs it
    // to rebuild the total received.
    m_entregado = monto;
    m_ttalrecibido = recibido;
    return medioRegistrado();
}

// Each call adds another card, so several can share a payment as long as their sum fits in the
// net.
Salida Pagos::tarjeta(std::string_view entidad, std::string_view numero, const Decimal& monto) {
    if (entidadVacia(entidad)) return Salida::Cerrar;
    if (!montoPositivo(monto)) return Salida::MantenerFoco;
    if (!cabeEnElNeto(m_ttalrecibido + monto)) return Salida::MantenerFoco;
    m_filasMedios.push_back({"TJ", "TARJETA", "TARJETA", monto});
    agregarMedio(
        {core::text::trimmed(entidad), "TJ", monto, core::text::trimmed(numero), "TARJETA"});
    m_ttalrecibido += monto;
    return medioRegistrado();
}

Salida Pagos::cheque(std::string_view entidad, std::string_view banco, std::string_view numero,
                     const Decimal& monto) {
    if (entidadVacia(entidad)) return Salida::Cerrar;
    if (!montoPositivo(monto)) return Salida::MantenerFoco;
    if (!cabeEnElNeto(m_ttalrecibido + monto)) return Salida::MantenerFoco;
    const std::string nombreBanco = core::text::trimmed(banco);
    // The line for the table carries the bank's name, while the cheque number goes into the entry
    // below.
    m_filasMedios.push_back({"CH", nombreBanco, "CHEQUE", monto});
    agregarMedio(
        {core::text::trimmed(entidad), "CH", monto, core::text::trimmed(numero), nombreBanco});
    m_ttalrecibido += monto;
    return medioRegistrado();
}

Salida Pagos::deposito(std::string_view entidad, std::string_view numero, const Decimal& monto) {
    if (entidadVacia(entidad)) return Salida::Cerrar;
    if (!montoPositivo(monto)) return Salida::MantenerFoco;
    auto fila = std::find_if(m_filasMedios.begin(), m_filasMedios.end(),
                             [](const FilaMedio& f) { return f.tipo == "DP"; });
    if (fila != m_filasMedios.end()) {
        // The old deposit is taken out before the check. With a net of 100 and 80 received, 30 of
        // it in the deposit, a new deposit of 50 gives 80 - 30 + 50 = 100 and fits.
        if (!cabeEnElNeto(m_ttalrecibido - fila->monto + monto)) return Salida::MantenerFoco;
        fila->monto = monto;
        for (MedioPago& m : m_medios)
            if (m.tipoBan == "DP") m.montoBan = monto;
    } else {
        if (m_ttalrecibido + monto > m_totalneto) {
            m_dialogs.stop(t::kMontoDeuda);
            return Salida::MantenerFoco;
        }
        m_filasMedios.push_back({"DP", "DEPOSITO", "DEPOSITO", monto});
        agregarMedio(
            {core::text::trimmed(entidad), "DP", monto, core::text::trimmed(numero), "DEPOSITO"});
    }
    // Adding the amount would count a replaced deposit twice, so the total is rebuilt from the
    // entries.
    recalcularRecibido();
    return medioRegistrado();
}

// Accepts a percentage or an amount and replaces any earlier extra discount instead of adding to
// it.
Salida Pagos::descuentoExtra(std::string_view texto) {
    if (entidadVacia(texto)) return Salida::Cerrar;
    const Decimal n = numeroInicial(texto);
    Decimal nuevo;
    if (texto.find('%') != std::string_view::npos) {
        if (n > Decimal::fromInt(100)) {
            m_dialogs.stop(t::kDescuentoPorcentaje);
            return Salida::Cerrar;
        }
        // The percentage applies to the net without the earlier extra discount. With a net of 90
        // that includes -10, the base is 100 and 20 percent gives -20.
        const Decimal neto = m_totalneto - m_descuentoF9;
        nuevo = -(neto * n / Decimal::fromInt(100)).round(m_session.integer(cfg::kRedondeo));
    } else {
        if (n > m_netoCaja) {
            m_dialogs.stop(t::kDescuentoNeto);
            return Salida::Cerrar;
        }
        nuevo = -n;
    }
    // Takes the old discount out before putting the new one in: 90 - (-10) + (-20) = 80. m_suma
    // needs no change, as it leaves this discount out.
    m_totaldes = m_totaldes - m_descuentoF9 + nuevo;
    m_totalneto = m_totalneto - m_descuentoF9 + nuevo;
    m_descuentoF9 = nuevo;
    m_descuentoCaja = m_totaldes;
    m_netoCaja = m_totalneto;
    publicar();
    return Salida::Cerrar;
}

void Pagos::recalcularRecibido() {
    // Cash counts at the amount tendered (its entry holds it net of change).
    Decimal s;
    // Cash of 80000 recorded as 70000 plus a card of 30000 counts as 110000 received.
    for (const MedioPago& m : m_medios) s += m.tipoBan == "FE" ? m_entregado : m.montoBan;
    m_ttalrecibido = s;
}

// Closes what abrirMedio began: the total is rebuilt from the entries and the lookup group goes
// back to that of payments.
void Pagos::medioCerrado() {
    recalcularRecibido();
    m_session.set(cfg::kF4de, std::string(f4de::kPagos));
    publicar();
}

// Drops the means alone; marked rows and their totals remain, and the net box shows the full net
// again.
void Pagos::limpiarFormaPago() {
    m_filasMedios.clear();
    m_medios.assign(1, filaInicial());
    m_ttalrecibido = m_entregado = Decimal{};
    m_netoCaja = m_totalneto;
    (void)escribirMedios();
    publicar();
}

storage::Status Pagos::escribirMedios() {
    if (!m_formaPago) return {};
    auto fallo = [&](const storage::Status& st) {
        m_dialogs.stop("No se pudo procesar la tabla " + core::tableError("TEMFORMPAGOIC", st));
        return st;
    };
    storage::Table& tb = *m_formaPago;
    // The table is emptied and refilled from m_filasMedios each time, so replaced or removed lines
    // need no separate handling.
    storage::Status st = tb.zap();
    if (!st.isOk()) return fallo(st);
    const int iTipo = tb.fieldIndex("tipo"), iNumero = tb.fieldIndex("numero"),
              iDetalle = tb.fieldIndex("detalle"), iMonto = tb.fieldIndex("monto");
    for (const FilaMedio& f : m_filasMedios) {
        storage::Record r = tb.blank();
        // A layout taken from ICFRMPGO may lack a field; its index is then negative and the value
        // is skipped.
        if (iTipo >= 0) r[static_cast<size_t>(iTipo)] = Value(f.tipo);
        if (iNumero >= 0) r[static_cast<size_t>(iNumero)] = Value(f.numero);
        if (iDetalle >= 0) r[static_cast<size_t>(iDetalle)] = Value(f.detalle);
        if (iMonto >= 0) r[static_cast<size_t>(iMonto)] = Value(f.monto);
        auto a = tb.append(r);
        if (!a) return fallo(a.status());
    }
    return {};
}

// Checks that there is something to apply and leaves the work to onAplicar. A payment needs at
// least one means, and abrirMedio has already required a marked row for it; the other modes need
// just a marked row.
void Pagos::aceptar() {
    // Stored before the callback runs, so code that reads the session there sees the right mode.
    m_session.set(cfg::kEsprescripcion, !modoPago());
    if (modoPago()) {
        const bool conMedio = std::any_of(m_medios.begin(), m_medios.end(),
                                          [](const MedioPago& m) { return !m.tipoBan.empty(); });
        if (!conMedio) {
            m_dialogs.stop(t::kLlenarFormaPago);
            return;
        }
    } else if (m_arrfilas.empty()) {
        m_dialogs.info(t::kSeleccioneRegistro);
        return;
    }
    if (onAplicar) onAplicar(*this);
}

// Returns the screen to its state without an establishment; the lock, the engine and the open
// tables stay for the next one.
void Pagos::reiniciar() {
    m_deudas.clear();
    nuevoPago();
    m_val.reset();
    m_matricula.clear();
    m_nombreEst.clear();
    m_propietario.clear();
    m_gridHabilitado = m_botones = m_imprimir = m_sinTasas = false;
    m_actual = -1;
    if (m_tablas)
        for (const char* nombre : {"TEMPOPAGOSIC", "TEMPOCAMPOIC"})
            if (storage::Table* tb = m_tablas->tabla(nombre)) (void)tb->zap();
    m_session.set(cfg::kF4de, std::string(f4de::kPagos));
    m_session.set("yaesta", false);
}

void Pagos::cerrar() {
    if (m_cerrada) return;
    // Set first, so a call from the destructor after an explicit close does nothing.
    m_cerrada = true;
    m_motor.reset();
    m_formaPago.reset();
    m_recibo.reset();
    if (m_tablas) {
        // The name is copied before the object holding it goes away, and the table is dropped
        // after that, once m_tablas no longer has hold of it.
        const std::string copia = m_tablas->nombres()[0];
        m_tablas.reset();
        if (auto ruta = storage::findFile(m_carpeta, copia)) (void)storage::dropTable(*ruta);
    }
    // Released last: until then no other station can open this screen and make the fixed-name
    // tables that are being closed here.
    m_lock.reset();
}

}  // namespace payments
