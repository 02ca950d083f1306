#include "payments/clase_pagos.h"

#include "core/text.h"

namespace payments {

namespace t = textos_clase;

std::optional<std::string> PoliticaClase::paradaSinTasaAnual(int anio, bool primera) const {
    return std::string(primera ? t::kSinInteresesPrimerAnio : t::kSinInteresesAnio) +
           std::to_string(anio);
}

storage::Result<std::unique_ptr<ClasePagos>> ClasePagos::abrir(core::Session& session,
                                                               core::Dialogs& dialogs,
                                                               std::string_view nombre) {
    const std::string n = core::text::trimmed(nombre);
    const char* modulo = n == "PRESCRIPCION" ? "KEL35" : n == "ANULACION" ? "KEL36" : "KEL34";
    auto p = Pagos::abrir(session, dialogs, modulo, std::make_shared<PoliticaClase>());
    if (!p) return p.status();
    return std::unique_ptr<ClasePagos>(new ClasePagos(dialogs, std::move(p.value())));
}

void ClasePagos::moverA(int fila) {
    const auto& deudas = m_pagos->deudas();
    if (fila >= 0 && fila < static_cast<int>(deudas.size()) &&
        deudas[static_cast<size_t>(fila)].vence.isEmpty()) {
        m_dialogs.info(t::kSinDeuda);
        return;
    }
    m_pagos->moverA(fila);
}

expr::Decimal ClasePagos::totalDeuda() const {
    expr::Decimal total;
    for (const FilaDeuda& d : m_pagos->deudas())
        if (d.marcar) total += d.neto;
    return total;
}

void ClasePagos::aceptar() {
    const bool sinDeuda = totalDeuda().isZero();
    if (m_pagos->modoPago()) {
        if (m_pagos->ttalrecibido().isZero() && sinDeuda) {
            m_dialogs.stop(t::kSinTotalRecibido);
            return;
        }
    } else if (sinDeuda) {
        m_dialogs.stop(t::kSinAnio);
        return;
    }
    m_pagos->aceptar();
}

}  // namespace payments
