/*
 * Shows the lines of a posting through an Abonos object, which supplies the label texts, the
 * summary rows and the outcome of accepting. The constructor builds the widgets and fills them,
 * and the contents are read again whenever the window becomes active. Accepting goes through the
 * logic, whose outcome decides whether the dialog closes and with which result. Cancelling closes
 * it without calling the logic.
 */
#include "payments/ui/abonos_form.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/ui/qt_text.h"
#include "mascara.h"

namespace payments::ui {

using core::ui::toQ;

AbonosForm::AbonosForm(core::Context& ctx, Pagos& pagos, std::vector<LineaPago> lineas,
                       QWidget* parent)
    : QDialog(parent),
      m_logic(std::make_unique<Abonos>(ctx.session, ctx.dialogs, ctx.runner, pagos,
                                       std::move(lineas))) {
    setObjectName(QStringLiteral("frmabonos"));
    setWindowTitle(toQ(textos_abonos::kCaption));
    auto* root = new QVBoxLayout(this);
    m_factura = new QLabel(this);
    m_comprobante = new QLabel(this);
    root->addWidget(m_factura);
    root->addWidget(m_comprobante);
    m_grid = new QTableWidget(0, 5, this);
    m_grid->setHorizontalHeaderLabels({QStringLiteral("Descripción"), QStringLiteral("Monto"),
                                       QStringLiteral("Interéses"), QStringLiteral("Descuentos"),
                                       QStringLiteral("Neto")});
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    root->addWidget(m_grid);
    auto* botones = new QHBoxLayout;
    botones->addStretch();
    m_aceptar = new QPushButton(QStringLiteral("Aceptar"), this);
    m_cancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    m_aceptar->setDefault(true);
    botones->addWidget(m_aceptar);
    botones->addWidget(m_cancelar);
    root->addLayout(botones);
    connect(m_aceptar, &QPushButton::clicked, this, [this] { aceptar(); });
    connect(m_cancelar, &QPushButton::clicked, this, [this] { reject(); });
    resize(720, 360);
    // Comes last because it writes to the labels and the grid, which are null until created above.
    mostrar();
}

AbonosForm::~AbonosForm() = default;

// Rebuilds the whole view, so it can run repeatedly. activar() goes first, ahead of the reads of
// the labels and rows.
void AbonosForm::mostrar() {
    m_logic->activar();
    m_factura->setText(toQ(m_logic->factura()));
    m_comprobante->setText(toQ(m_logic->comprobante()));
    const auto& filas = m_logic->resumen();
    m_grid->setRowCount(static_cast<int>(filas.size()));
    for (int r = 0; r < static_cast<int>(filas.size()); ++r) {
        const FilaRelacion& f = filas[static_cast<size_t>(r)];
        const QString celdas[] = {toQ(f.detalle), conMascara(f.monto), conMascara(f.intereses),
                                  conMascara(f.descuentos), conMascara(f.neto)};
        for (int c = 0; c < 5; ++c) {
            auto* it = new QTableWidgetItem(celdas[c]);
            if (c > 0) it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The table takes ownership of the item and deletes the one it replaces, so repeated
            // refreshes do not pile up items.
            m_grid->setItem(r, c, it);
        }
    }
}

void AbonosForm::aceptar() {
    switch (m_logic->aceptar()) {
        case Desenlace::Registrado:
            // Runs while the dialog is still open, so the callback must not destroy it: accept()
            // follows on the same object.
            if (onRegistrado) onRegistrado();
            accept();
            break;
        case Desenlace::Cerrar:
            reject();
            break;
        // The dialog stays open with its contents as they were.
        case Desenlace::Sigue:
            break;
    }
}

void AbonosForm::changeEvent(QEvent* e) {
    // Qt sends ActivationChange on losing activation as well; isActiveWindow() limits the refresh
    // to gaining it.
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) mostrar();
    QDialog::changeEvent(e);
}

void AbonosForm::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

}  // namespace payments::ui
