#pragma once
// "Facturación General" on screen (instance `frmfacgral`): the year, the
// process date, the two registration-code boxes of the range and
// "Aceptar" / "Cancelar", bound to billing::FacturacionGeneral. Modal, on
// top and fixed in place; the establishment lookup writes into the code box
// that last had the focus.
#include <QDialog>
#include <memory>

#include "billing/facturacion_general.h"
#include "core/context.h"
#include "core/lookups/kelf4.h"
#include "core/lookups/targets.h"

class QLineEdit;
class QPushButton;

namespace core::ui {
class Kelf4Box;
}

namespace billing::ui {

class FacturacionGeneralForm : public QDialog, public core::lookups::Kelf4Host {
public:
    FacturacionGeneralForm(core::Context& ctx, core::lookups::Targets& targets,
                           QWidget* parent = nullptr);
    ~FacturacionGeneralForm() override;

    QLineEdit* yearBox() const { return m_anio; }
    QLineEdit* dateBox() const { return m_fecha; }
    core::ui::Kelf4Box* fromBox() const { return m_desde; }
    core::ui::Kelf4Box* toBox() const { return m_hasta; }
    QPushButton* acceptButton() const { return m_aceptar; }

    // Kelf4Host: both boxes check that the code exists.
    core::lookups::Kelf4Check check() const override {
        return core::lookups::Kelf4Check::GeneralBilling;
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void openLookup();
    void aceptar();

    struct Receiver;
    core::Context& m_ctx;
    core::lookups::Targets& m_targets;
    FacturacionGeneral m_logic;
    std::unique_ptr<core::lookups::Kelf4> m_logicDesde, m_logicHasta;
    std::unique_ptr<Receiver> m_receiver;
    core::ui::Kelf4Box* m_elfoco = nullptr;  // the code box that last had the focus
    QLineEdit* m_anio = nullptr;
    QLineEdit* m_fecha = nullptr;
    core::ui::Kelf4Box* m_desde = nullptr;
    core::ui::Kelf4Box* m_hasta = nullptr;
    QPushButton* m_aceptar = nullptr;
};

}  // namespace billing::ui
