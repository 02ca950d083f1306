#include "reports/ui/boletin_form.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/ui/qt_text.h"

namespace reports::ui {

using core::ui::toQ;

BoletinForm::BoletinForm(BoletinDeudores& logic, QWidget* parent)
    : QDialog(parent), m_logic(logic) {
    setObjectName(toQ(boletin::kPantalla));
    setWindowTitle(toQ(boletin::kCaption));
    setModal(true);
    // Wide enough for the whole caption in the title bar.
    setMinimumWidth(540);
    auto* top = new QVBoxLayout(this);
    top->addWidget(new QLabel(toQ(boletin::kTipo), this));
    auto* grupo = new QGroupBox(this);
    grupo->setObjectName(QStringLiteral("optReportes"));
    auto* columna = new QVBoxLayout(grupo);
    auto* botonesOpcion = new QButtonGroup(this);
    for (int n = 1; n <= 6; ++n) {
        auto* b = new QRadioButton(toQ(boletin::kOpciones[n - 1]), grupo);
        b->setObjectName(QStringLiteral("Option%1").arg(n));
        botonesOpcion->addButton(b, n);
        columna->addWidget(b);
        m_opciones[n - 1] = b;
    }
    m_opciones[m_logic.opcion() - 1]->setChecked(true);
    connect(botonesOpcion, &QButtonGroup::idToggled, this, [this](int id, bool marcado) {
        if (marcado) m_logic.elegirOpcion(id);
    });
    top->addWidget(grupo);

    auto* botones = new QHBoxLayout;
    botones->addStretch();
    m_aceptar = new QPushButton(QStringLiteral("&Aceptar"), this);
    m_cancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    // The hot keys hold on every platform, mnemonics shown or not.
    m_aceptar->setShortcut(QKeySequence(Qt::ALT | Qt::Key_A));
    m_cancelar->setShortcut(QKeySequence(Qt::ALT | Qt::Key_C));
    m_aceptar->setAutoDefault(false);
    m_cancelar->setAutoDefault(false);
    botones->addWidget(m_aceptar);
    botones->addWidget(m_cancelar);
    top->addLayout(botones);
    connect(m_aceptar, &QPushButton::clicked, this, [this] {
        m_logic.aceptar();
        accept();
        // The end box closed just before this screen: the window manager may
        // then leave no window with the focus, so the window below takes it.
        if (QWidget* p = parentWidget()) p->window()->activateWindow();
    });
    connect(m_cancelar, &QPushButton::clicked, this, &QDialog::reject);
    m_opciones[m_logic.opcion() - 1]->setFocus();
}

}  // namespace reports::ui
