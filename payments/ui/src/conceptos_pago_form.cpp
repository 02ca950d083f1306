/*
 * Lists the rows of a settlement in a table and applies them to the payments form when it is left.
 * The constructor fills the table once from m_logic, so later changes in the logic would not show.
 * The button and Esc both end in aceptar().
 */
#include "payments/ui/conceptos_pago_form.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "core/ui/qt_text.h"
#include "mascara.h"
#include "payments/ui/pagos_form.h"

namespace payments::ui {

using core::ui::toQ;
namespace t = textos_conceptos_pago;

// The logic is built on the logic of the calling form, so that form must outlive this dialog.
ConceptosPagoForm::ConceptosPagoForm(core::Context& ctx, PagosForm& pagos, QWidget* parent)
    : QDialog(parent), m_pagos(pagos), m_logic(ctx.session, ctx.dialogs, pagos.logic()) {
    setObjectName(QStringLiteral("FRMCONPAG"));
    setWindowTitle(toQ(t::kCaption));
    setModal(true);
    auto* root = new QVBoxLayout(this);
    const auto& filas = m_logic.filas();
    m_grid = new QTableWidget(static_cast<int>(filas.size()), 3, this);
    m_grid->setHorizontalHeaderLabels({toQ(t::kRenglon), toQ(t::kConcepto), toQ(t::kContribuye)});
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->verticalHeader()->hide();
    for (int i = 0; i < static_cast<int>(filas.size()); ++i) {
        const FilaLiquidacion& f = filas[static_cast<size_t>(i)];
        m_grid->setItem(i, 0, new QTableWidgetItem(QString::number(f.renglon)));
        m_grid->setItem(i, 1, new QTableWidgetItem(toQ(f.codcon)));
        auto* monto = new QTableWidgetItem(conMascara(f.contribuye));
        monto->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_grid->setItem(i, 2, monto);
    }
    root->addWidget(m_grid);
    // Every column and the whole caption in sight, without a scroll bar.
    m_grid->resizeColumnsToContents();
    m_grid->horizontalHeader()->setStretchLastSection(true);
    // Reserves room for the frame, a vertical scroll bar and 24 extra pixels per column. With a
    // frame of 1, a bar of 16 and columns of 60, 200 and 100 the width is 2 + 16 + 360 + 72 = 450.
    int ancho = 2 * m_grid->frameWidth() + m_grid->verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < 3; ++c) ancho += m_grid->columnWidth(c) + 24;
    m_grid->setMinimumWidth(ancho);
    // The wider of table and caption wins: a title of 400 pixels asks for 560 and beats the 450
    // above.
    setMinimumWidth(std::max(ancho, fontMetrics().horizontalAdvance(windowTitle()) + 160));
    auto* pie = new QHBoxLayout;
    m_aceptar = new QPushButton(toQ(t::kAceptar), this);
    pie->addStretch();
    pie->addWidget(m_aceptar);
    root->addLayout(pie);
    connect(m_aceptar, &QPushButton::clicked, this, [this] { aceptar(); });
    m_grid->setFocus();
}

// The logic applies its rows before the calling form refreshes; the other way round that form
// would show the old figures.
void ConceptosPagoForm::aceptar() {
    m_logic.aceptar();
    m_pagos.refresh();
    accept();
}

// Esc does not cancel here: it applies the rows just as the button does.
void ConceptosPagoForm::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        aceptar();
        return;
    }
    QDialog::keyPressEvent(e);
}

}  // namespace payments::ui
