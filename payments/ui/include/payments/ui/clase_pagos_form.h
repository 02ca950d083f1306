#pragma once
// The earlier payments form `frmmvmntos` on screen, bound to the logic
// payments::ClasePagos (a configuration of the payments screen). Nothing in
// the menus opens it; its opener gives the instance its mode name.
//
// The establishment box (kelf4) opens the establishment lookup on F4 or on
// Enter while empty; leaving it with a code values that establishment, as
// the form's caller would. In the debt grid Enter marks, F5 to F8 open the
// payment means (payment mode), F9 the extra discount, T or t accepts, and
// Esc closes. Marked rows get a green background.
#include <QDialog>
#include <QPointer>
#include <memory>
#include <string_view>

#include "core/context.h"
#include "core/lookups/kelf4.h"
#include "core/lookups/targets.h"
#include "payments/clase_pagos.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace core::ui {
class CheckedGrid;
class FieldBinding;
class Kelf4Box;
}  // namespace core::ui

namespace payments::ui {

class ClasePagosForm : public QDialog, public core::lookups::Kelf4Host {
public:
    ClasePagosForm(core::Context& ctx, core::lookups::Targets& targets, QWidget* parent = nullptr);
    ~ClasePagosForm() override;

    // Opens the logic under the instance's name ("PAGOS", "PRESCRIPCION",
    // "ANULACION"); false when refused (said already).
    bool load(std::string_view nombre);
    ClasePagos& logic() { return *m_logic; }

    QLineEdit* matriculaBox() const;
    QLineEdit* dateBox() const { return m_fecha; }
    core::ui::CheckedGrid* debtGrid() const { return m_deudas; }
    core::ui::CheckedGrid* meansGrid() const { return m_medios; }
    QLineEdit* receivedBox() const { return m_recibido; }
    QLabel* totalDebtLabel() const { return m_deudaTotal; }
    QPushButton* printButton() const { return m_imprimir; }
    // The posting dialog while it is open.
    QDialog* postingDialog() const { return m_abonos.data(); }

    void refresh();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

    // Its establishment box only accepts the code; loading is the form's.
    core::lookups::Kelf4Check check() const override { return core::lookups::Kelf4Check::None; }

private:
    void buildWidgets();
    void leaveMatricula(bool ok);
    void openLookup();
    void meansKey(Medio medio);
    void openPosting(std::vector<LineaPago> lineas);

    struct Receiver;
    class Fecha;
    core::Context& m_ctx;
    core::lookups::Targets& m_targets;
    std::unique_ptr<ClasePagos> m_logic;
    std::unique_ptr<core::lookups::Kelf4> m_kelf4;
    std::unique_ptr<Receiver> m_receiver;
    std::unique_ptr<Fecha> m_fechaSource;
    QPointer<QDialog> m_abonos;

    core::ui::Kelf4Box* m_matricula = nullptr;
    core::ui::FieldBinding* m_binding = nullptr;
    QLineEdit* m_fecha = nullptr;
    core::ui::CheckedGrid* m_deudas = nullptr;
    core::ui::CheckedGrid* m_conceptos = nullptr;
    core::ui::CheckedGrid* m_sumas = nullptr;
    core::ui::CheckedGrid* m_medios = nullptr;
    QLineEdit* m_interes = nullptr;
    QLineEdit* m_descuento = nullptr;
    QLineEdit* m_neto = nullptr;
    QLineEdit* m_recibido = nullptr;
    QLabel* m_deudaTotal = nullptr;
    QPushButton* m_botones[4] = {};
    QPushButton* m_limpiar = nullptr;
    QPushButton* m_imprimir = nullptr;
};

}  // namespace payments::ui
