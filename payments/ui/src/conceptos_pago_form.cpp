#include "payments/ui/conceptos_pago_form.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/ui/qt_text.h"
#include "payments/ui/pagos_form.h"

namespace payments::ui {

using core::ui::toQ;
namespace t = textos_conceptos_pago;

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
        auto* monto = new QTableWidgetItem(toQ(f.contribuye.toString(2)));
        monto->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_grid->setItem(i, 2, monto);
    }
    root->addWidget(m_grid);
    m_aceptar = new QPushButton(toQ(t::kAceptar), this);
    root->addWidget(m_aceptar);
    connect(m_aceptar, &QPushButton::clicked, this, [this] { aceptar(); });
    m_grid->setFocus();
}

void ConceptosPagoForm::aceptar() {
    m_logic.aceptar();
    m_pagos.refresh();
    accept();
}

void ConceptosPagoForm::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        aceptar();
        return;
    }
    QDialog::keyPressEvent(e);
}

}  // namespace payments::ui
