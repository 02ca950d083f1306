#pragma once
// Account codes typed on the parameter screens are checked against the
// accounting program's chart QXMAE, as every account asked for is: a code
// ending in "." is a summary account ("¡Ha seleccionado una Cuenta Mayor!",
// no icon) and a code the chart lacks is refused ("El Código no Existe",
// stop icon).
//
// Beside it, the account screen (frmprescri) of "Prescripción de Deuda" and
// "Anulación de Deuda": the account credited when debt is prescribed
// (codprscrp) or annulled (codanulac) of the settings row.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/lookups/targets.h"
#include "storage/status.h"

namespace catalog {

// The check with its message shown; true when the code may be stored (an
// empty code is not examined).
bool aceptarCuenta(core::Context& ctx, std::string_view codigo);

class CuentaCastigo {
public:
    static constexpr std::string_view kEtiqueta = "Código de la prescripción o Anulación";

    // The selector F4DE, as the parameters screen left it, chooses the
    // account: "PRESCRIPCION" the prescription's, anything else the
    // annulment's. The lookup's choice comes into the box through the
    // targets (frmprescri.TEXT1) while the screen is open.
    CuentaCastigo(core::Context& ctx, core::lookups::Targets& targets);
    bool esPrescripcion() const { return m_prescripcion; }
    std::string_view caption() const;
    std::string_view campo() const;  // codprscrp or codanulac

    // Reads the stored code. A failure is shown and returned.
    storage::Status open();
    const std::string& texto() const { return m_box.text(); }
    void setTexto(std::string t) { m_box.setValue(std::move(t)); }

    // F4 in the box: F4 true, the box's text into LOQUELLEVA and the lookup
    // target gridcolumna "LOQUELLEVA"; the caller then opens the account
    // lookup, which lists the chart's accounts without a mark.
    void prepararBusqueda();

    // "Aceptar": the box's code checked against the chart (refused with the
    // focus kept in the box) and stored in the row. true: the screen closes.
    bool aceptar();

private:
    class Box : public core::lookups::Slot {
    public:
        expr::Value value() const override { return m_text; }
        void setValue(const expr::Value& v) override {
            m_text = v.isText() ? v.text() : std::string();
        }
        const std::string& text() const { return m_text; }

    private:
        std::string m_text;
    };

    core::Context& m_ctx;
    bool m_prescripcion;
    Box m_box;
    core::lookups::ScreenBinding m_binding;
};

}  // namespace catalog
