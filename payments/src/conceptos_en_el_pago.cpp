/*
 * Adds concepts from the TEMLQPRV table to the first debt of the payment being prepared. The
 * constructor reads the rows once into memory; accepting then draws new document numbers into the
 * session and edits the valuation held by Pagos, keeping the debt, its concept columns, year sums
 * and breakdown in step.
 */
#include "payments/conceptos_en_el_pago.h"

#include "billing/numbering.h"
#include "core/engine_messages.h"
#include "lectura.h"
#include "payments/pagos.h"

namespace payments {

// A read failure is reported but does not throw: m_filas stays empty, and accepting then finds
// nothing to add.
ConceptosEnElPago::ConceptosEnElPago(core::Session& session, core::Dialogs& dialogs, Pagos& pagos)
    : m_session(session), m_dialogs(dialogs), m_pagos(pagos), m_arrfecuotas(12) {
    auto fallo = [&](const storage::Status& st) {
        m_dialogs.stop("No se pudo leer la tabla " + core::tableError("TEMLQPRV", st));
    };
    auto t = detail::Tabla::abrir(m_session.dataFolder(), "TEMLQPRV");
    if (!t) {
        fallo(t.status());
        return;
    }
    auto filas = t->filas();
    if (!filas) {
        fallo(filas.status());
        return;
    }
    for (const storage::Record& r : *filas) {
        FilaLiquidacion f;
        f.renglon = static_cast<int>(t->numero(r, "renglon").toInt64());
        f.codcon = t->texto(r, "codcon");
        f.actividad = t->texto(r, "actividad");
        f.contribuye = t->numero(r, "contribuye");
        for (const char* c : {"cod_prc", "cod_prd", "cod_prdo", "cod_prco", "cod_prdoc"})
            f.presupuesto.push_back(t->texto(r, c));
        m_filas.push_back(std::move(f));
    }
}

// The numbers reach the session only on success; after a failure the previous values of both keys
// remain.
storage::Status ConceptosEnElPago::concecutivos() {
    billing::Numerador numerador(m_session.dataFolder(), m_session, m_dialogs);
    auto r = numerador.bloquearYExtraer(billing::SitioNumeracion::FacturacionGeneral);
    if (!r) return r.status();
    const billing::NumerosDocumento& n = r->resultado.numeros;
    m_session.set("elnumeroes", expr::Value(n.factura));
    m_session.set("elcomprobaes", expr::Value(n.comprobante));
    return storage::Status::ok();
}

// The list of added codes starts afresh on each call. All edits happen inside cambiarValoracion,
// which lends the valuation and the displayed rows together.
bool ConceptosEnElPago::aceptar() {
    m_codconca.clear();
    if (auto st = concecutivos(); !st.isOk())
        m_dialogs.stop("No se pudo numerar: " + core::tableError("ICTRAKEL", st));
    return m_pagos.cambiarValoracion([&](Valoracion& v, std::vector<FilaDeuda>& mostradas) {
        if (v.deudas.empty()) return;
        FilaDeuda& d = v.deudas.front();
        auto dg = v.desgloses.find(Valoracion::nombreDesglose(d));
        Desglose* desglose = dg == v.desgloses.end() ? nullptr : &dg->second;
        // Concept rows must match both due date and year, whereas the sums below are per year.
        // Either pointer may stay null, and its update is then skipped.
        FilaConceptos* conceptos = nullptr;
        for (FilaConceptos& f : v.filasConceptos)
            if (f.vence == d.vence && f.ano == d.anio()) conceptos = &f;
        SumaAnio* sumas = nullptr;
        for (SumaAnio& s : v.sumas)
            if (s.ano == d.anio()) sumas = &s;
        for (const FilaLiquidacion& f : m_filas) {
            if (f.codcon.empty() || f.contribuye.isZero()) continue;
            LineaDesglose* linea = nullptr;
            if (desglose)
                for (LineaDesglose& l : *desglose)
                    if (l.codcon == f.codcon) linea = &l;
            // A line with capital is left alone, which also covers repeated codes. If a line
            // starts at zero and two rows bring 120 and 80, the first fills it and the second is
            // skipped, so the debt grows by 120.
            if (linea && !linea->capital.isZero()) continue;  // billed already
            m_codconca.push_back(f.codcon);
            // A negative column means the concept has no place in the grid; the amount still
            // counts in the net debt.
            const int col = v.columna(f.codcon);
            if (col >= 0) {
                const auto c = static_cast<size_t>(col);
                if (conceptos && c < conceptos->valores.size())
                    conceptos->valores[c] += f.contribuye;
                if (sumas && c < sumas->sumas.size()) sumas->sumas[c] += f.contribuye;
            }
            d.neto += f.contribuye;
            // The displayed rows are a separate list, so the same amount must be added there or
            // the screen would lag behind the valuation.
            if (!mostradas.empty()) mostradas.front().neto += f.contribuye;
            if (linea) {
                // front() is valid because linea points into this same breakdown. The filled line
                // borrows issue date, number and due date from the first one, so it belongs to the
                // same document.
                const LineaDesglose& primeraLinea = desglose->front();
                linea->capital = linea->base = f.contribuye;
                linea->emision = primeraLinea.emision;
                linea->numero = primeraLinea.numero;
                linea->vence = primeraLinea.vence;
                for (size_t i = 0; i < f.presupuesto.size() && i < linea->presupuesto.size(); ++i)
                    linea->presupuesto[i] = f.presupuesto[i];
                linea->detalle = f.actividad;
            }
        }
        // Only the last added code is published; if none was added, the session keeps its earlier
        // value.
        if (!m_codconca.empty()) m_session.set("g_codconca", expr::Value(m_codconca.back()));
    });
}

}  // namespace payments
