/*
 * Runs a modal dialog that collects the parameters of a distribution report and writes them into
 * the logic's own parameter object. Radio buttons write at once through onOption, the name list
 * through its own signal, and the dates when the accept button commits them. The choice of report
 * type also decides whether the grouping options are enabled. The handler opens the logic, then
 * keeps both logic and form on the stack until the dialog ends.
 */
#include "reports/ui/distribucion_forms.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "campos.h"
#include "core/ui/qt_text.h"

namespace reports::ui {

using expr::Value;
using P = ParametrosDistribucion;

DistribucionForm::DistribucionForm(core::Context& ctx, InformeDistribucion& logic, QWidget* parent)
    : QDialog(parent), m_logic(logic), m_campos(std::make_unique<Campos>()) {
    setObjectName(core::ui::toQ(distribucion::kPantalla));
    setWindowTitle(core::ui::toQ(distribucion::kCaption));
    // Set up here rather than with preparar, whose delete-on-close would be wrong for a form that
    // lives on the stack.
    setModal(true);
    // The accessors keep this reference, so the logic must outlive the form.
    P& p = m_logic.parametros;
    m_campos->add(
        {"TIPO", 'N', 1, 0}, [&p] { return Value(p.tipo); },
        [this](const Value& v) { m_logic.elegirTipo(enteroDe(v)); });
    m_campos->add(
        {"AGRUPADO", 'N', 1, 0}, [&p] { return Value(p.agrupado); },
        [&p](const Value& v) { p.agrupado = enteroDe(v); });
    m_campos->add(
        {"VIGENCIAS", 'N', 1, 0}, [&p] { return Value(p.vigencias); },
        [&p](const Value& v) { p.vigencias = enteroDe(v); });
    m_campos->add(
        {"DESDE", 'D', 8, 0}, [&p] { return Value(p.desde); },
        [&p](const Value& v) { p.desde = fechaDe(v); });
    m_campos->add(
        {"HASTA", 'D', 8, 0}, [&p] { return Value(p.hasta); },
        [&p](const Value& v) { p.hasta = fechaDe(v); });
    m_binding = enlazar(ctx, *m_campos, this);

    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    m_nombre = new QComboBox(this);
    m_nombre->setObjectName(QStringLiteral("Combo1"));
    // The width follows the 20-character minimum, not the longest report name.
    m_nombre->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_nombre->setMinimumContentsLength(20);
    for (const auto& n : m_logic.nombres()) m_nombre->addItem(core::ui::toQ(n));
    m_nombre->setCurrentIndex(0);
    // Connected after the list is filled, so adding names and picking the first one does not write
    // to the logic.
    connect(m_nombre, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int i) { m_logic.nombre = i; });
    fila(grid, 0, this, "Nombre del Informe", m_nombre);
    grid->setColumnStretch(2, 1);  // the boxes keep their own width
    top->addLayout(grid);

    // Builds a captioned box around one field's radio buttons and returns it, so the caller can
    // place it and, for the grouping, enable or disable it later.
    auto grupo = [&](const char* caption, const char* field, const QStringList& options) {
        auto* g = new QGroupBox(QString::fromUtf8(caption), this);
        auto* l = new QVBoxLayout(g);
        QWidget* frame = nullptr;
        m_binding->options(g, field, options, &frame);
        l->addWidget(frame);
        return g;
    };
    auto* grupos = new QHBoxLayout;
    grupos->addWidget(grupo("Tipo de informe", "TIPO", {"Detallado", "Resumido"}));
    m_agrupado = grupo(
        "Agrupado Por : ", "AGRUPADO",
        {"Código de la Matricula", "Conceptos", "Conceptos + Vigencia", "Intereses", "Descuentos"});
    m_agrupado->setEnabled(false);
    grupos->addWidget(m_agrupado);
    top->addLayout(grupos);
    // One handler serves the three option groups: the field name finds the right setter. The
    // grouping box is updated afterwards because the answer depends on the type just stored.
    m_binding->onOption = [this](const std::string& field, int option) {
        (void)m_campos->setValue(field, Value(option));
        m_agrupado->setEnabled(m_logic.agrupadoHabilitado());
    };

    auto* fechas = new QGridLayout;
    for (const char* f : {"DESDE", "HASTA"}) {
        QLineEdit* b = m_binding->line(this, f);
        b->setObjectName(QString::fromUtf8(f));
        fila(fechas, f[0] == 'D' ? 0 : 1, this, f[0] == 'D' ? "Desde" : "Hasta", b);
    }
    fechas->setColumnStretch(2, 1);
    top->addLayout(fechas);
    top->addWidget(grupo("Vigencias ", "VIGENCIAS",
                         {"Vigencia Actual", "Vigencia Anterior", "Todas las Vigencias"}));

    const Botones b = botones(this, top);
    m_aceptar = b.aceptar;
    auto* cancelar = b.cancelar;
    connect(m_aceptar, &QPushButton::clicked, this, [this] {
        // The dates must pass commit before the report runs; otherwise the dialog stays open and
        // nothing is produced.
        if (!m_binding->commit()) return;
        m_logic.aceptar();
    });
    connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
    m_binding->load(true);
}

// Placed where Campos is a complete type, as its unique_ptr requires.
DistribucionForm::~DistribucionForm() = default;

QButtonGroup* DistribucionForm::group(std::string_view field) const {
    return m_binding->group(field);
}

// Null for fields shown as radio buttons, which group returns instead.
QLineEdit* DistribucionForm::box(std::string_view field) const {
    return qobject_cast<QLineEdit*>(m_binding->control(field));
}

void registerDistribucion(core::Dispatcher& dispatcher) {
    dispatcher.registerDirect(distribucion::kPantalla, [](core::Context& ctx) {
        InformeDistribucion logic(ctx.session, ctx.dialogs);
        // When the logic cannot be opened, no form is built.
        if (!logic.abrir()) return;
        DistribucionForm form(ctx, logic, QApplication::activeWindow());
        form.exec();
    });
}

}  // namespace reports::ui
