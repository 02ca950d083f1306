#include "billing/correcciones.h"

#include <algorithm>

#include "core/lookups/targets.h"
#include "core/settings.h"
#include "core/text.h"
#include "entrega.h"
#include "filas.h"
#include "storage/folder.h"

namespace billing {

namespace tc = textos_correcciones;
namespace lk = core::lookups;
using expr::Decimal;
using expr::Value;

namespace {
constexpr int kMaxCuotas = 12;
}  // namespace

Correcciones::Correcciones(core::Session& session, core::Dialogs& dialogs,
                           core::ProcessRunner& runner)
    : Facturacion(session, dialogs, runner) {}

Correcciones::~Correcciones() {
    // The kind belongs to this screen: stored conditions read no stale one.
    m_session.set(core::settings::kModo, std::string());
}

storage::Result<std::unique_ptr<Correcciones>> Correcciones::abrir(core::Session& session,
                                                                   core::Dialogs& dialogs,
                                                                   core::ProcessRunner& runner) {
    std::unique_ptr<Correcciones> c(new Correcciones(session, dialogs, runner));
    if (storage::Status st = c->preparar(); !st) return st;
    session.set(core::settings::kModo, std::string());
    return c;
}

std::string_view Correcciones::selectorF4de() const {
    return lk::f4de::kCorreciones;
}

std::shared_ptr<const PoliticaEvaluacion> Correcciones::politica() const {
    return std::make_shared<PoliticaCorrecciones>();
}

std::string_view Correcciones::mensajeIntegrada() const {
    return tc::kIntegrada;
}

std::string Correcciones::marca() const {
    switch (m_tipo) {
        case TipoCorreccion::Autocorreccion:
            return "A";
        case TipoCorreccion::Llamado:
            return "L";
        case TipoCorreccion::Ninguna:
            break;
    }
    return {};
}

void Correcciones::fijarTipo(TipoCorreccion tipo) {
    m_tipo = tipo;
    m_session.set(core::settings::kModo, marca());
    // The stored conditions may test the kind: the sheet is evaluated again.
    m_evaluada = false;
}

// ---------------------------------------------------------------------------
// Page 1

storage::Result<std::vector<BaseLiquidacion>> Correcciones::basesCargadas(storage::Table& t) {
    // Always by establishment and year, the first liquidation's rows only.
    auto todas = leerBases(t, TipoLiquidacion::Anual, core::text::trimmed(m_matricula), m_anio, {});
    if (!todas) return todas.status();
    std::vector<BaseLiquidacion> out;
    Decimal suma;
    m_anteriores.clear();
    for (BaseLiquidacion& b : *todas) {
        if (core::text::trimmed(b.corrige) != "N") continue;
        suma += b.ingresosbr;
        m_anteriores[core::text::trimmed(b.actividad)] += b.ingresosbr;
        out.push_back(std::move(b));
    }
    m_vlrLiquidado = suma.round(core::settings::redondeo(m_session));
    return out;
}

void Correcciones::despuesDeCargar() {
    // A correction's rows hold what the correction changes, so the first
    // liquidation's rows start at no change: a row the clerk does not retype
    // charges nothing again (its earlier income stays in m_anteriores for the
    // comparison). They take no value or factor rule. The first liquidation
    // already credited its withholdings, so "Retenciones" and "Retenciones a
    // Favor" start empty too: the clerk types only what the correction adds.
    for (BaseLiquidacion& b : m_filas) {
        b.ingresosbr = Decimal();
        b.otrosingre = Decimal();
        b.deduccione = Decimal();
        b.basegravab = Decimal();
        b.baseimpues = Decimal();
        b.valor = Decimal();
        b.factor.clear();
    }
    fijarRetenciones(Decimal());
    fijarRetefavor(Decimal());
}

void Correcciones::habilitarCarga() {
    m_botones.mover = false;
    m_botones.nuevo = cargado();
    m_botones.eliminar = cargado();
    m_botones.guardar = cargado();
}

bool Correcciones::actividadEditable(int fila) const {
    return fila >= 0 && fila < static_cast<int>(m_filas.size());
}

Decimal Correcciones::anterior(std::string_view actividad) const {
    auto it = m_anteriores.find(core::text::trimmed(actividad));
    return it == m_anteriores.end() ? Decimal() : it->second;
}

bool Correcciones::calcularFila(BaseLiquidacion& b, bool desdeIngresos) {
    // The new declaration against the row's own first liquidation, with its
    // sign: a lower declaration is a credit.
    if (desdeIngresos) b.ingresosbr = b.ingresosbr - anterior(b.actividad);
    b.basegravab = b.ingresosbr + b.otrosingre - b.deduccione;
    b.baseimpues = (b.basegravab * b.tarifa / Decimal::fromInt(1000))
                       .round(core::settings::redondeo(m_session));
    return true;
}

// ---------------------------------------------------------------------------
// Page 2

bool Correcciones::activarPagina2() {
    if (m_tipo == TipoCorreccion::Ninguna) {
        m_pagina = 2;
        m_hoja.clear();
        m_evaluada = false;
        habilitarCarga();
        m_dialogs.message(core::Icon::Exclamation, tc::kEscogerTipoPagina);
        cambio();
        return false;
    }
    return Facturacion::activarPagina2();
}

// ---------------------------------------------------------------------------
// Saving

bool Correcciones::guardar() {
    if (!cargado()) return false;
    if (m_tipo == TipoCorreccion::Ninguna) {
        m_dialogs.message(core::Icon::Exclamation, tc::kEscogerTipoGuardar);
        return false;
    }
    if (emision().isEmpty() || m_anio.empty()) {
        m_dialogs.stop(textos_facturacion::kFechaIncorrecta);
        return false;
    }
    if (!entrega::mesEnLinea(m_session, m_dialogs, mesDeEmision())) return false;
    const bool hecho = m_pagina != 2 ? guardarSoloBases(true) : guardarPagina2();
    m_terminada = hecho;
    return hecho;
}

std::vector<BaseLiquidacion> Correcciones::basesAGuardar() const {
    std::vector<BaseLiquidacion> out = Facturacion::basesAGuardar();
    for (BaseLiquidacion& b : out) {
        b.corrige = marca();
        b.retefavor = Decimal();
    }
    return out;
}

storage::Status Correcciones::escribirBases(storage::Table& t,
                                            std::span<const BaseLiquidacion> bases) {
    // Earlier rows of the year stay, the first liquidation's included; only
    // the rows of this same correction (kind and emission date) are replaced,
    // so that saving it again does not append a second set.
    const std::string mat = core::text::trimmed(m_matricula), kind = marca();
    std::vector<uint32_t> previas;
    for (auto c = t.scan(); c.valid(); (void)c.next()) {
        auto r = t.read(c.recno());
        if (!r) return r.status();
        BaseLiquidacion b = baseFromRecord(*r, t.fields());
        if (core::text::trimmed(b.matricula) == mat && core::text::trimmed(b.periodo) == m_anio &&
            core::text::trimmed(b.corrige) == kind && b.emision == emision())
            previas.push_back(c.recno());
    }
    for (uint32_t rn : previas) STORAGE_TRY(t.setDeleted(rn, true));
    return agregarBases(t, bases);
}

std::string Correcciones::identificacion(const storage::Table& icmae,
                                         const storage::Record& establecimiento) const {
    return filas::texto(icmae, establecimiento, "numero_ide");
}

int Correcciones::cuotasDelPosteo(const storage::Table&, const storage::Record&) const {
    return std::clamp(cuotas(), 1, kMaxCuotas);
}

bool Correcciones::vencimientosDefinidos() {
    // Exactly twelve filled due dates in the working year.
    int enElAnio = 0;
    auto carpeta = storage::DataFolder::open(m_carpeta);
    if (!carpeta) {
        fallo(carpeta.status());
        return false;
    }
    auto t = (*carpeta)->openTable("ICFCHVEN");
    if (!t) {
        fallo(t.status());
        return false;
    }
    const int fVence = (*t)->fieldIndex("vence");
    const std::string anio = core::text::trimmed(m_session.workingYear());
    for (auto c = (*t)->scan(); c.valid() && fVence >= 0; (void)c.next()) {
        Value v = c.get(fVence);
        if (v.isDate() && !v.date().isEmpty() && std::to_string(v.date().year()) == anio)
            ++enElAnio;
    }
    if (enElAnio == kMaxCuotas) return true;
    m_dialogs.stop(tc::kSinVencimientos);
    return false;
}

std::optional<Decimal> Correcciones::montoACargar(const FilaHoja& f, Decimal&,
                                                  Decimal& retencion) const {
    // The tax less the withholding is posted even when negative; nothing is
    // carried to later rows and no row carries the withholding.
    retencion = Decimal();
    Decimal monto = f.contribuye;
    if (f.codcon == "RORAZ") monto -= m_retenciones;
    if (monto.isZero()) return std::nullopt;
    return monto;
}

}  // namespace billing
