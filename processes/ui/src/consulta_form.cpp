/*
 * Takes a table name, a condition and a field list, and shows the matching rows in a second
 * window. Leaving the table box reports the name to the logic early, through an event filter;
 * accepting sends the three texts together. A successful query hands its rows to a modal result
 * window, which owns them and feeds its grid from them. A failed one leaves the form open with the
 * focus on the box the logic blames.
 */
#include "processes/ui/consulta_form.h"

#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "botones.h"
#include "core/ui/checked_grid.h"
#include "core/ui/field_binding.h"
#include "core/ui/qt_text.h"
#include "processes/mensajes_cierre.h"

namespace processes::ui {

using core::ui::fromQ;
using core::ui::toQ;

ConsultaForm::ConsultaForm(core::Context& ctx, QWidget* parent) : QDialog(parent), m_logica(ctx) {
    setObjectName(QStringLiteral("frmconsulta"));
    setWindowTitle(toQ(msg::kTituloConsulta));
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);

    auto* rejilla = new QGridLayout;
    // Adds a labelled box on the given grid row and returns it. Row 0, the table name, is 200 wide
    // at least and the others 420, as conditions and field lists run longer.
    auto caja = [&](std::string_view caption, const char* nombre, int fila) {
        auto* etiqueta = new QLabel(toQ(caption), this);
        auto* box = new QLineEdit(this);
        box->setObjectName(QString::fromLatin1(nombre));
        box->setMinimumWidth(fila == 0 ? 200 : 420);
        etiqueta->setBuddy(box);
        rejilla->addWidget(etiqueta, fila, 0);
        rejilla->addWidget(box, fila, 1);
        return box;
    };
    m_tabla = caja(msg::kNombreTabla, "Text1", 0);
    m_tabla->setMaxLength(128);
    m_condicion = caja(msg::kCondicion, "Text2", 1);
    m_campos = caja(msg::kCampos, "Text3", 2);
    // The filter is installed on this box alone, so leaving the condition or the fields does not
    // reach the logic.
    m_tabla->installEventFilter(this);

    // Enter presses no button.
    QHBoxLayout* botones = filaAceptarCancelar(this, &m_aceptar, &m_cancelar);
    auto* todo = new QVBoxLayout(this);
    todo->setSizeConstraint(QLayout::SetFixedSize);
    todo->addLayout(rejilla);
    todo->addLayout(botones);

    connect(m_aceptar, &QPushButton::clicked, this, [this] { alAceptar(); });
    connect(m_cancelar, &QPushButton::clicked, this, &QDialog::reject);
    m_tabla->setFocus();
}

bool ConsultaForm::eventFilter(QObject* watched, QEvent* e) {
    // Only the clerk leaving the box counts, not a box opening over it.
    if (watched == m_tabla && e->type() == QEvent::FocusOut) {
        // Tab, Shift+Tab and the mouse count as leaving. Switching to another window, a popup or a
        // label's shortcut gives a different reason and is ignored.
        const Qt::FocusReason r = static_cast<QFocusEvent*>(e)->reason();
        if (r == Qt::TabFocusReason || r == Qt::BacktabFocusReason || r == Qt::MouseFocusReason)
            m_logica.salirDeTabla(fromQ(m_tabla->text()));
    }
    // The event is passed on in either case, so the box still does its own focus handling, such as
    // hiding the cursor.
    return QDialog::eventFilter(watched, e);
}

void ConsultaForm::alAceptar() {
    auto filas = m_logica.aceptar(fromQ(m_tabla->text()), fromQ(m_condicion->text()),
                                  fromQ(m_campos->text()));
    if (filas) {
        // The rows are moved, not copied, into the result window. The title is tidied for display:
        // " clientes " becomes "CLIENTES". exec() returns when that window closes, and then its
        // rows are freed.
        ResultadoConsulta ventana(m_tabla->text().trimmed().toUpper(), std::move(*filas), this);
        ventana.exec();
    }
    QLineEdit* foco = m_tabla;
    // Moving the rows out leaves filas itself set, so after a good query both tests fail and the
    // focus returns to the table name. The logic's error box is read only when there was no
    // result.
    if (!filas && m_logica.cajaConError() == processes::ConsultaTablas::Caja::Condicion)
        foco = m_condicion;
    else if (!filas && m_logica.cajaConError() == processes::ConsultaTablas::Caja::Campos)
        foco = m_campos;
    core::ui::FieldBinding::focusLater(foco);
}

ResultadoConsulta::ResultadoConsulta(const QString& titulo, storage::query::RowSet filas,
                                     QWidget* parent)
    : QDialog(parent), m_filas(std::move(filas)) {
    setObjectName(QStringLiteral("consulta_resultado"));
    setWindowTitle(titulo);
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowStaysOnTopHint);
    // The callbacks read m_filas, since the parameter has already been moved from. They index
    // without checks, so each row needs a value for each column. A result with no rows still shows
    // its headers.
    core::ui::GridSource fuente;
    fuente.rows = [this] { return int(m_filas.rows.size()); };
    fuente.columns = [this] { return int(m_filas.columns.size()); };
    fuente.header = [this](int c) { return toQ(m_filas.columns[size_t(c)]); };
    fuente.text = [this](int r, int c) {
        return toQ(textoDeValor(m_filas.rows[size_t(r)][size_t(c)]));
    };
    fuente.editable = [](int, int) { return false; };
    m_grilla = new QTableView(this);
    m_grilla->setObjectName(QStringLiteral("Grid1"));
    // The view is the model's parent and deletes it. The model must be set before the columns are
    // resized below, because their widths come from its contents.
    m_grilla->setModel(new core::ui::GridModel(std::move(fuente), m_grilla));
    m_grilla->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grilla->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grilla->resizeColumnsToContents();
    auto* todo = new QVBoxLayout(this);
    todo->addWidget(m_grilla);
    resize(760, 420);
}

}  // namespace processes::ui
