/*
 * Draws the payments screen over a Pagos object that holds the state: a handler calls the logic
 * and then refresh(), which redraws the grids and boxes from it. load() has to succeed before
 * exec(), since it creates the logic and binds the receiver of the establishment lookup. An
 * establishment code goes through leaveMatricula() to load its debts, rows are marked in the debt
 * grid, and meansKey() opens the dialogs for the means of payment. Posting comes back from the
 * logic through onAplicar, which opens a separate window. Much of the keyboard handling sits in
 * eventFilter(), with keyPressEvent() taking keys the focused widget leaves.
 */
#include "payments/ui/pagos_form.h"

#include "payments/aplicacion.h"
#include "payments/ui/abonos_form.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/lookups/establishment_lookup.h"
#include "core/text.h"
#include "core/ui/qt_text.h"
#include "lookup_forms.h"
#include "mascara.h"
#include "medio_dialogo.h"
#include "payments/impresion.h"
#include "payments/ui/opciones_form.h"

namespace payments::ui {

using core::ui::fromQ;
using core::ui::toQ;
using expr::Decimal;
namespace lk = core::lookups;

namespace {

QString fecha(const expr::Date& d) {
    return toQ(d.dmy());
}

// Splits on the slashes and needs three whole numbers in day, month, year order: "05/03/2020"
// gives 5, 3 and 2020. A blank masked box still splits into three parts, but they are empty,
// toInt() fails and the result is nullopt.
std::optional<expr::Date> leerFecha(const QString& texto) {
    const QStringList p = texto.trimmed().split('/');
    if (p.size() != 3) return std::nullopt;
    bool a = false, b = false, c = false;
    const int dia = p[0].trimmed().toInt(&a), mes = p[1].trimmed().toInt(&b),
              anio = p[2].trimmed().toInt(&c);
    if (!a || !b || !c) return std::nullopt;
    return expr::Date::fromYmd(anio, mes, dia);
}

// Builds a read-only grid that selects one whole row at a time. With no headers it starts without
// columns, and showConceptGrids() adds them later.
QTableWidget* tabla(QWidget* parent, const QStringList& cabeceras) {
    auto* t = new QTableWidget(0, static_cast<int>(cabeceras.size()), parent);
    t->setHorizontalHeaderLabels(cabeceras);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->verticalHeader()->hide();
    return t;
}

}  // namespace

// The establishment lookup writes through the selector "PAGOS".
struct PagosForm::Receiver : lk::EstablishmentReceiver {
    PagosForm& form;
    explicit Receiver(PagosForm& f) : form(f) {}
    std::string callerCode() const override { return fromQ(form.m_matricula->text()); }
    // Only fills the box, the session variable and the two labels. The debts are loaded afterwards
    // by openLookup(), once the lookup window has closed.
    void receive(const lk::Establecimiento& e) override {
        form.m_matricula->setText(toQ(core::text::trimmed(e.matricula)));
        form.m_ctx.session.set(lk::var::kLamatricula, core::text::trimmed(e.matricula));
        form.m_label5->setText(toQ(" " + core::text::trimmed(e.nombreEst) + " "));
        form.m_label8->setText(toQ(" " + core::text::trimmed(e.apellidos) + " " +
                                   core::text::trimmed(e.nombres) + " "));
    }
};

PagosForm::PagosForm(core::Context& ctx, lk::Targets& targets, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_targets(targets) {
    setObjectName(QStringLiteral("frmprescrip"));
    setModal(true);
    buildWidgets();
}

PagosForm::~PagosForm() {
    // The targets are not owned by the form, so the binding is cleared before m_receiver is
    // destroyed and leaves a dangling pointer behind.
    m_targets.bindReceiver(lk::f4de::kPagos, nullptr);
}

// On false there is no logic and the form must not be run. On success the callback and the
// receiver are in place before the user can reach any widget.
bool PagosForm::load(std::string_view modulo) {
    auto p = Pagos::abrir(m_ctx.session, m_ctx.dialogs, modulo);
    if (!p) return false;
    m_logic = std::move(p.value());
    setWindowTitle(toQ(m_logic->caption()));
    m_fecha->setText(fecha(m_logic->fechaPago()));
    m_logic->onAplicar = [this](Pagos& p) { openPosting(p); };
    m_receiver = std::make_unique<Receiver>(*this);
    m_targets.bindReceiver(lk::f4de::kPagos, m_receiver.get());
    refresh();
    m_matricula->setFocus();
    return true;
}

// Without lines to post no window opens. Otherwise show() returns at once, so the caller carries
// on while the window is still up; that is why the window lives on the heap, deletes itself on
// closing and reports a finished posting through onRegistrado.
void PagosForm::openPosting(Pagos& p) {
    Aplicacion aplicacion(m_ctx.session, m_ctx.dialogs);
    auto lineas = aplicacion.aplicar(p);
    if (!lineas) return;
    auto* dlg = new AbonosForm(m_ctx, p, std::move(*lineas), this);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setWindowModality(Qt::WindowModal);
    dlg->onRegistrado = [this] {
        m_matricula->clear();
        m_label5->clear();
        m_label8->clear();
        refresh();
        m_fecha->setEnabled(true);
        m_matricula->setFocus();
    };
    m_abonos = dlg;
    dlg->show();
}

void PagosForm::buildWidgets() {
    auto* root = new QVBoxLayout(this);
    auto* cabecera = new QGridLayout;
    cabecera->addWidget(
        new QLabel(QStringLiteral("Matricula  o Registro del Establecimiento"), this), 0, 0);
    m_matricula = new QLineEdit(this);
    m_matricula->setObjectName(QStringLiteral("MATRICULA"));
    m_matricula->installEventFilter(this);
    cabecera->addWidget(m_matricula, 0, 1);
    cabecera->addWidget(new QLabel(QStringLiteral("Fecha de Abono o Pago"), this), 0, 2);
    m_fecha = new QLineEdit(this);
    // The mask keeps the slashes in the text even when no digit is typed, so leaveFecha() strips
    // them before it decides whether the box is empty.
    m_fecha->setInputMask(QStringLiteral("99/99/9999"));
    m_fecha->installEventFilter(this);
    cabecera->addWidget(m_fecha, 0, 3);
    cabecera->addWidget(new QLabel(QStringLiteral("Nombre      :"), this), 1, 0);
    m_label5 = new QLabel(this);
    m_label5->setObjectName(QStringLiteral("LABEL5"));
    cabecera->addWidget(m_label5, 1, 1, 1, 3);
    cabecera->addWidget(new QLabel(QStringLiteral("Propietario  :"), this), 2, 0);
    m_label8 = new QLabel(this);
    m_label8->setObjectName(QStringLiteral("LABEL8"));
    cabecera->addWidget(m_label8, 2, 1, 1, 3);
    root->addLayout(cabecera);

    m_deudas = tabla(this, {"Reg.", "Año", "Ingresos", "Liquidación", "Emisión", "Vence",
                            "Intereses", "Descuento", "Neto", "M / D"});
    m_deudas->setObjectName(QStringLiteral("Grid1"));
    m_deudas->installEventFilter(this);
    connect(m_deudas, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        // refresh() itself changes the current cell while it fills the grid; without the m_loading
        // test that would come back here and call refresh() again. A negative row means that no
        // cell is current, for example after the grid is emptied.
        if (!m_logic || m_loading || row < 0) return;
        m_logic->moverA(row);
        refresh();
    });
    root->addWidget(m_deudas);

    auto* conceptos = new QHBoxLayout;
    m_conceptos = tabla(this, {});
    m_sumas = tabla(this, {});
    // These grids only display, so they refuse the focus and leave it to the debt grid, where
    // Enter, T and the function keys are handled.
    m_conceptos->setFocusPolicy(Qt::NoFocus);
    m_sumas->setFocusPolicy(Qt::NoFocus);
    m_conceptos->setMaximumHeight(70);
    m_sumas->setMaximumHeight(70);
    auto* atras = new QPushButton(QStringLiteral("<"), this);
    auto* adelante = new QPushButton(QStringLiteral(">"), this);
    auto mover = [this](int paso) {
        for (QTableWidget* t : {m_conceptos, m_sumas}) {
            QScrollBar* b = t->horizontalScrollBar();
            b->setValue(b->value() + paso * (t->columnCount() ? t->columnWidth(0) : 0));
        }
        // The click moved the focus to the arrow button; giving it back keeps the debt grid's keys
        // working.
        m_deudas->setFocus();
    };
    connect(atras, &QPushButton::clicked, this, [mover] { mover(-1); });
    connect(adelante, &QPushButton::clicked, this, [mover] { mover(1); });
    auto* grids = new QVBoxLayout;
    grids->addWidget(m_conceptos);
    grids->addWidget(m_sumas);
    conceptos->addLayout(grids);
    conceptos->addWidget(atras);
    conceptos->addWidget(adelante);
    root->addLayout(conceptos);

    auto* abajo = new QHBoxLayout;
    auto* medios = new QVBoxLayout;
    medios->addWidget(new QLabel(QStringLiteral("FORMA DE PAGO"), this));
    m_medios = tabla(this, {"Tipo", "Número", "Detalle", "Monto"});
    m_medios->setFocusPolicy(Qt::NoFocus);
    medios->addWidget(m_medios);
    abajo->addLayout(medios);

    auto* cajas = new QGridLayout;
    m_interes = cajaDeMonto(this);
    m_descuento = cajaDeMonto(this);
    m_neto = cajaDeMonto(this);
    m_saldo = cajaDeMonto(this);
    m_deudaTotal = new QLabel(this);
    cajas->addWidget(new QLabel(QStringLiteral("Interés"), this), 0, 0);
    cajas->addWidget(m_interes, 0, 1);
    cajas->addWidget(new QLabel(QStringLiteral("Descuento"), this), 1, 0);
    cajas->addWidget(m_descuento, 1, 1);
    cajas->addWidget(new QLabel(QStringLiteral("Neto a Pagar"), this), 2, 0);
    cajas->addWidget(m_neto, 2, 1);
    cajas->addWidget(new QLabel(QStringLiteral("Saldo:"), this), 3, 0);
    cajas->addWidget(m_saldo, 3, 1);
    cajas->addWidget(new QLabel(QStringLiteral("Deuda Total "), this), 4, 0);
    cajas->addWidget(m_deudaTotal, 4, 1);
    abajo->addLayout(cajas);
    root->addLayout(abajo);

    auto* botones = new QHBoxLayout;
    const char* nombres[] = {"F5=EFECTIVO", "F6=TARJETA", "F7=CHEQUE", "F8=DEPOSITO",
                             "F9=DESCUENTO"};
    // Paired by index with the captions above. The order also has to match the numeric values of
    // Medio, because the key handlers cast the distance from F5 straight to that type.
    const Medio medioDe[] = {Medio::Efectivo, Medio::Tarjeta, Medio::Cheque, Medio::Deposito,
                             Medio::Descuento};
    for (int i = 0; i < 5; ++i) {
        m_botones[i] = new QPushButton(QString::fromUtf8(nombres[i]), this);
        // In a QDialog a push button is auto-default unless told otherwise, and Enter could then
        // press it and open a payment dialog by accident.
        m_botones[i]->setAutoDefault(false);
        const Medio m = medioDe[i];
        connect(m_botones[i], &QPushButton::clicked, this, [this, m] {
            meansKey(m);
            // meansKey() returns the focus only when a dialog was opened; after a click the button
            // holds it in either case.
            m_deudas->setFocus();
        });
        botones->addWidget(m_botones[i]);
    }
    m_limpiar = new QPushButton(QStringLiteral("Limpiar Forma de Pago"), this);
    m_limpiar->setAutoDefault(false);
    connect(m_limpiar, &QPushButton::clicked, this, [this] {
        m_logic->limpiarFormaPago();
        refresh();
        m_deudas->setFocus();
    });
    botones->addWidget(m_limpiar);
    // The print button: a picture, no caption.
    m_imprimir = new QPushButton(this);
    m_imprimir->setObjectName(QStringLiteral("Imprimir"));
    m_imprimir->setIcon(
        QIcon(toQ((m_ctx.session.programRoot() / "graphics" / "wzprint.bmp").string())));
    // The debt grid keeps Tab for itself: Ctrl+P reaches the button from the keyboard.
    m_imprimir->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    m_imprimir->setToolTip(QStringLiteral("Imprimir (Ctrl+P)"));
    m_imprimir->setAccessibleName(QStringLiteral("Imprimir"));
    m_imprimir->setAutoDefault(false);
    connect(m_imprimir, &QPushButton::clicked, this, [this] { imprimir(); });
    botones->addWidget(m_imprimir);
    m_aceptar = new QPushButton(QStringLiteral("Aceptar"), this);
    m_aceptar->setAutoDefault(false);
    connect(m_aceptar, &QPushButton::clicked, this, [this] {
        m_logic->aceptar();
        refresh();
    });
    m_cancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    m_cancelar->setAutoDefault(false);
    // Goes through close() so that closeEvent() can tell the logic.
    connect(m_cancelar, &QPushButton::clicked, this, [this] { close(); });
    botones->addWidget(m_aceptar);
    botones->addWidget(m_cancelar);
    root->addLayout(botones);
    resize(960, 640);
}

// Rebuilds the display from the logic and keeps no state of its own, so it can be called after any
// action. m_loading stays set while the debt grid is filled and its current cell moved, which
// silences the grid's own signal.
void PagosForm::refresh() {
    if (!m_logic) return;
    m_loading = true;
    const auto& deudas = m_logic->deudas();
    m_deudas->setRowCount(static_cast<int>(deudas.size()));
    for (int r = 0; r < static_cast<int>(deudas.size()); ++r) {
        const FilaDeuda& d = deudas[static_cast<size_t>(r)];
        // The order must follow the headers given in buildWidgets(), and the loop below expects
        // exactly these ten cells.
        const QString celdas[] = {QString::number(d.fila), toQ(d.periodo),
                                  conMascara(d.totalbase), conMascara(d.vlrliq),
                                  fecha(d.emision),        fecha(d.vence),
                                  conMascara(d.interes),   conMascara(d.descuen),
                                  conMascara(d.neto),      QString::number(d.dias)};
        for (int c = 0; c < 10; ++c) {
            auto* it = new QTableWidgetItem(celdas[c]);
            it->setForeground(d.marcar ? QColor(0, 128, 0) : QColor(Qt::black));
            m_deudas->setItem(r, c, it);
        }
    }
    // The grid follows the logic's current row; a negative row leaves the selection as it is.
    if (m_logic->filaActual() >= 0 && m_deudas->currentRow() != m_logic->filaActual())
        m_deudas->setCurrentCell(m_logic->filaActual(), 0);
    m_deudas->setEnabled(m_logic->gridHabilitado());
    m_loading = false;
    showConceptGrids();

    const auto& medios = m_logic->filasMedios();
    m_medios->setRowCount(static_cast<int>(medios.size()));
    for (int r = 0; r < static_cast<int>(medios.size()); ++r) {
        const FilaMedio& f = medios[static_cast<size_t>(r)];
        m_medios->setItem(r, 0, new QTableWidgetItem(toQ(f.tipo)));
        m_medios->setItem(r, 1, new QTableWidgetItem(toQ(f.numero)));
        m_medios->setItem(r, 2, new QTableWidgetItem(toQ(f.detalle)));
        m_medios->setItem(r, 3, new QTableWidgetItem(conMascara(f.monto)));
    }
    m_interes->setText(conMascara(m_logic->interes()));
    m_descuento->setText(conMascara(m_logic->descuento()));
    m_neto->setText(conMascara(m_logic->netoAPagar()));
    m_saldo->setText(conMascara(m_logic->saldo()));
    m_deudaTotal->setText(toQ(m_logic->deudaTotal()));
    // While the user is in the date box its text is left alone, otherwise a redraw would wipe a
    // half-typed date.
    if (!m_fecha->hasFocus()) m_fecha->setText(fecha(m_logic->fechaPago()));
    for (QPushButton* b : m_botones) b->setEnabled(m_logic->botonesMedios());
    m_limpiar->setEnabled(m_logic->botonesMedios());
    m_imprimir->setEnabled(m_logic->imprimirHabilitado());
}

void PagosForm::imprimir() {
    if (!m_logic || !m_logic->imprimirHabilitado()) return;
    ImpresionPagos impresion(m_ctx, *m_logic);
    ImpresionPagos::Vista vista;
    // Runs the options dialog to its end, so the printing code finds the choices in `op` when this
    // callback returns.
    vista.opciones = [this](OpcionesImpresion& op) {
        OpcionesForm form(op, this);
        form.exec();
    };
    vista.pantalla = [this](bool visible) { setVisible(visible); };
    impresion.imprimir(vista);
    refresh();
    m_deudas->setFocus();
}

// Runs its own loop instead of QDialog::exec(), whose loop ends as soon as the dialog is hidden.
// Printing may hide this screen through Vista::pantalla, and here only finished() ends the loop.
int PagosForm::exec() {
    setModal(true);
    show();
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::DialogExec);
    return result();
}

// Makes one column per concept of the current valuation, or none without a valuation. The caller
// must have checked m_logic, as refresh() does.
void PagosForm::showConceptGrids() {
    const Valoracion* v = m_logic->valoracion();
    QStringList cabeceras, sumas;
    if (v)
        for (const auto& [codigo, actividad] : v->conceptos) {
            cabeceras << toQ(codigo);
            sumas << QStringLiteral("Total Año");
        }
    // The columns must exist first, because header labels are applied only to columns the table
    // already has.
    m_conceptos->setColumnCount(static_cast<int>(cabeceras.size()));
    m_conceptos->setHorizontalHeaderLabels(cabeceras);
    m_sumas->setColumnCount(static_cast<int>(sumas.size()));
    m_sumas->setHorizontalHeaderLabels(sumas);
    const FilaConceptos* fc = m_logic->conceptosActuales();
    const SumaAnio* sa = m_logic->sumasActuales();
    m_conceptos->setRowCount(fc ? 1 : 0);
    m_sumas->setRowCount(sa ? 1 : 0);
    for (int c = 0; c < static_cast<int>(cabeceras.size()); ++c) {
        // The values may be fewer than the concepts, so each index is checked against its own list
        // before it is read.
        if (fc && c < static_cast<int>(fc->valores.size()))
            m_conceptos->setItem(
                0, c, new QTableWidgetItem(conMascara(fc->valores[static_cast<size_t>(c)])));
        if (sa && c < static_cast<int>(sa->sumas.size()))
            m_sumas->setItem(0, c,
                             new QTableWidgetItem(conMascara(sa->sumas[static_cast<size_t>(c)])));
    }
}

void PagosForm::openLookup() {
    // Selects the receiver bound in load() under the same key, so the chosen establishment comes
    // back to this form.
    m_ctx.session.set(lk::var::kF4de, std::string(lk::f4de::kPagos));
    core::ui::EstablishmentLookupForm w(m_ctx.session, m_targets, m_ctx.session.dataFolder(), this);
    if (!w.status().isOk()) return;
    w.exec();
    // Passing true forces a load even when the code equals the one already loaded. It also runs
    // when the lookup closes without a choice, as long as the box holds a code.
    if (!m_matricula->text().trimmed().isEmpty()) leaveMatricula(true);
}

// `again` tells a deliberate reload from merely leaving the box. A code that cannot be loaded is
// cleared and the box takes the focus back; an empty box does nothing.
void PagosForm::leaveMatricula(bool again) {
    if (!m_logic) return;
    const std::string texto = fromQ(m_matricula->text().trimmed());
    if (texto.empty()) return;
    // Leaving the box keeps what is loaded; Enter on its code starts over.
    if (!again && texto == m_logic->matricula()) return;
    const bool ok = m_logic->cargar(texto);
    if (!ok) {
        m_matricula->clear();
        m_matricula->setFocus();
    } else {
        // Writing back the logic's own form of the code makes the comparison above match the next
        // time the box is left.
        m_matricula->setText(toQ(m_logic->matricula()));
        m_label5->setText(toQ(m_logic->nombreEstablecimiento()));
        m_label8->setText(toQ(m_logic->propietario()));
    }
    refresh();
    // Comes after refresh(), which may have just enabled the grid, since a disabled widget does
    // not take the focus. Moving the focus fires FocusOut on the code box and enters this method
    // again, where the unchanged code stops a second load.
    if (ok) m_deudas->setFocus();
}

// Tells the caller whether the focus may move on. An empty box is held without a message, an
// unreadable date gets the message, and a date that the logic refuses is held as well.
bool PagosForm::leaveFecha() {
    if (!m_logic) return false;
    const QString digitos = QString(m_fecha->text()).remove('/').trimmed();
    const auto d = leerFecha(m_fecha->text());
    if (!digitos.isEmpty() && !d) m_ctx.dialogs.stop(textos_pagos::kFechaInvalida);
    if (!d || !m_logic->cambiarFecha(*d)) {
        m_fecha->setFocus();
        return false;
    }
    refresh();
    return true;
}

// Sees the keys of the code box, the date box and the debt grid before those widgets do, which is
// how Tab can be caught before it moves the focus. Returning true swallows the key; everything
// else continues on its normal way.
bool PagosForm::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        if (o == m_matricula) {
            if (k->key() == Qt::Key_F4 || (enter && m_matricula->text().trimmed().isEmpty())) {
                openLookup();
                return true;
            }
            if (enter || (k->key() == Qt::Key_Tab && !m_matricula->text().trimmed().isEmpty())) {
                // Enter reloads even the same code, while Tab keeps what is loaded if the code has
                // not changed.
                leaveMatricula(enter);
                // A loaded establishment hands the focus to its debt.
                if (m_logic && !m_logic->matricula().empty() && !m_matricula->text().isEmpty())
                    m_deudas->setFocus();
                return true;
            }
        } else if (o == m_fecha && (enter || k->key() == Qt::Key_Tab)) {
            // Enter and Tab are swallowed even for a refused date, so the focus cannot slip away
            // from the box.
            if (leaveFecha()) m_matricula->setFocus();
            return true;
        } else if (o == m_deudas) {
            const int fila = m_deudas->currentRow();
            if (enter) {
                m_logic->marcar(fila);
                refresh();
                return true;
            }
            if (k->key() == Qt::Key_Escape) {
                close();
                return true;
            }
            if (k->key() == Qt::Key_T) {
                m_logic->aceptar();
                refresh();
                return true;
            }
            // Maps F5 to F9 onto 0 to 4: F7 gives 2, the cheque, while F4 gives -1 and F10 gives
            // 5, both outside the test. Outside payment mode the key is not swallowed here and can
            // travel on to keyPressEvent().
            const int f = k->key() - Qt::Key_F5;
            if (f >= 0 && f < 5 && m_logic->modoPago()) {
                meansKey(static_cast<Medio>(f));
                return true;
            }
        }
    } else if (e->type() == QEvent::FocusOut && o == m_matricula) {
        // Catches leaving by mouse or by a focus change in code, without forcing a reload. The
        // event itself still goes on to the box, which needs it.
        leaveMatricula();
    }
    return QDialog::eventFilter(o, e);
}

void PagosForm::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        // QDialog's own handling of Esc calls reject() and would skip closeEvent(), where the
        // logic is closed.
        close();
        return;
    }
    // F5 reaches the means from the screen itself; once means are entered
    // the debt grid is disabled, and F5 to F9 reach them from anywhere on
    // the screen as their buttons do.
    const int f = e->key() - Qt::Key_F5;
    if (m_logic && f >= 0 && f < 5 && (f == 0 || !m_deudas->isEnabled())) {
        meansKey(static_cast<Medio>(f));
        return;
    }
    QDialog::keyPressEvent(e);
}

void PagosForm::closeEvent(QCloseEvent* e) {
    // Must come before the base call, which rejects the dialog and so ends the loop in exec().
    if (m_logic) m_logic->cerrar();
    QDialog::closeEvent(e);
}

// The logic decides whether the means needs a dialog. ejecutarMedio() blocks until that dialog is
// closed and the logic told, so refresh() then shows the final state; it also runs without a
// dialog, as the logic may have changed anyway.
void PagosForm::meansKey(Medio medio) {
    auto dialogo = m_logic->abrirMedio(medio);
    if (dialogo) ejecutarMedio(m_ctx, m_targets, *m_logic, *dialogo, this);
    refresh();
    if (dialogo) m_deudas->setFocus();
}

}  // namespace payments::ui
