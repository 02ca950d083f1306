#pragma once
// "CORRECIÓN" on screen (instance `frmcorreciones`): the billing screen's
// widgets bound to billing::Correcciones, with "Vlr liquidado" (read-only)
// where billing has "Retenciones a Favor", "Retenciones a Favor" where it
// has "Anticipos", and the option group "Correción" with "Autocorreción"
// and "Llamado". A save that ends the correction closes the screen.
#include "billing/correcciones.h"
#include "billing/ui/facturacion_form.h"

class QRadioButton;

namespace billing::ui {

class CorreccionesForm : public FacturacionForm {
public:
    CorreccionesForm(core::Context& ctx, core::lookups::Targets& targets,
                     QWidget* parent = nullptr);

    Correcciones& correcciones() { return static_cast<Correcciones&>(logic()); }
    QRadioButton* kindButton(TipoCorreccion tipo) const;
    QLineEdit* vlrLiquidadoBox() const { return m_retefavor; }

protected:
    storage::Result<std::unique_ptr<Facturacion>> abrirLogica() override;
    std::string_view selector() const override;
    void ajustarWidgets() override;
    void mostrarDeclaracion() override;
    void dejarDeclaracion(QLineEdit* box, const expr::Decimal& valor) override;
    bool terminaTrasGuardar() const override;

private:
    QRadioButton* m_auto = nullptr;
    QRadioButton* m_llamado = nullptr;
};

}  // namespace billing::ui
