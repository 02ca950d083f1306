#pragma once
// The screens of the spreadsheet reports. Each binds its boxes to its logic
// class (reports/) and holds no rule of its own; all are modal, Escape and
// "Cancelar" close them.
//  - RangoForm: "Informe de Cartera" (`frmcartera`) and "Informe del Censo
//    por Establecimientos" (`frmcenso`): "Tipo de informe", the year boxes
//    and the account boxes, where F4 opens the establishment lookup, whose
//    choice this screen receives under its selector (NUMCARTERA, NUMCENSO)
//    into the box that FOCO1 or FOCO2 names.
//  - RentasForm: "Informe de Rentas Rerirezar o Zedadeze" (`frmrentas`): the
//    five band boxes.
#include <QDialog>
#include <memory>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/lookups/establishment_lookup.h"
#include "core/lookups/targets.h"
#include "core/ui/field_binding.h"
#include "reports/informe.h"
#include "reports/rentas.h"

class QLineEdit;
class QPushButton;

namespace reports::ui {

class RangoForm : public QDialog {
public:
    struct Setup {
        std::string_view caption;   // window title
        std::string_view instance;  // frmcartera, frmcenso
        std::string_view f4de;      // NUMCARTERA, NUMCENSO
        std::string_view foco;      // FOCO1, FOCO2
        bool resumidoPor = false;   // the disabled "Resumido Por : " group
    };
    RangoForm(core::Context& ctx, core::lookups::Targets& targets, PantallaRango& logic,
              Setup setup, QWidget* parent = nullptr);
    ~RangoForm() override;

    QLineEdit* box(std::string_view field) const;  // ANODESDE, ANOHASTA, CTADESDE, CTAHASTA
    QPushButton* aceptar() const { return m_aceptar; }
    QPushButton* cancelar() const { return m_cancelar; }
    // F4 in account box 1 or 2.
    void openLookup(int box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Source;
    class Receiver;
    core::Context& m_ctx;
    core::lookups::Targets& m_targets;
    PantallaRango& m_logic;
    Setup m_setup;
    std::unique_ptr<Source> m_source;
    core::ui::FieldBinding* m_binding = nullptr;
    std::unique_ptr<Receiver> m_receiver;
    QPushButton* m_aceptar = nullptr;
    QPushButton* m_cancelar = nullptr;
};

class RentasForm : public QDialog {
public:
    RentasForm(InformeRentas& logic, QWidget* parent = nullptr);
    // xVig1Desde, xVig1Hasta, xVig2Desde, xVig2Hasta, xVig3: boxes 0 to 4.
    QLineEdit* box(int n) const { return m_boxes[n]; }
    QPushButton* aceptar() const { return m_aceptar; }

private:
    void show(int n, const std::string& text);
    InformeRentas& m_logic;
    QLineEdit* m_boxes[5] = {};
    QPushButton* m_aceptar = nullptr;
};

}  // namespace reports::ui
