/*
 * Runs a payment dialog: an establishment code goes in, its debts are listed, rows are marked,
 * means of payment are entered and the result is printed or posted. The widgets keep no payment
 * state of their own; the grids read their cells from m_logic through lambdas, and refresh()
 * copies totals and enabled states from it. A handler therefore changes the logic first and calls
 * refresh() after. load() must succeed before the form is of use, since it creates m_logic and
 * binds the lookup receiver; until then m_logic is null and the lambdas that fill the grids report
 * no rows.
 */
#include "payments/ui/clase_pagos_form.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "core/lookups/establishment_lookup.h"
#include "core/text.h"
#include "core/ui/checked_grid.h"
#include "core/ui/field_binding.h"
#include "core/ui/qt_text.h"
#include "core/ui/record_bar_widget.h"
#include "kelf4_box.h"
#include "lookup_forms.h"
#include "mascara.h"
#include "medio_dialogo.h"
#include "payments/ui/abonos_form.h"

namespace payments::ui {

using core::ui::fromQ;
using core::ui::toQ;
using expr::Decimal;
namespace lk = core::lookups;
namespace t = textos_clase;

namespace {

// Names the single field of the date source; the layout in Fecha and the line made in
// buildWidgets() must use the same name for the binding to find it.
constexpr std::string_view kFecha = "fecha";

// A read-only grid of the form, shown from `texto` (rows, columns, headers).
core::ui::CheckedGrid* rejilla(QWidget* parent, core::Dialogs& dialogs, std::function<int()> filas,
                               std::function<int()> columnas, std::function<QString(int)> cabecera,
                               std::function<QString(int, int)> texto,
                               std::function<std::optional<QColor>(int)> fondo = nullptr) {
    // The grid pulls what it shows from these callbacks, so the caller changes its data and then
    // refreshes the grid. The callbacks are moved in and live as long as the source does, which
    // means that what they capture must outlive the grid.
    core::ui::GridSource s;
    s.background = std::move(fondo);
    s.rows = std::move(filas);
    s.columns = std::move(columnas);
    s.header = std::move(cabecera);
    s.text = std::move(texto);
    s.editable = [](int, int) { return false; };
    // With no editable cell there is nothing to check on leaving one, so the answer is to accept
    // and hand the text back unchanged.
    s.leave = [](int, int, const QString& typed) {
        return core::ui::GridSource::Leave{true, typed};
    };
    auto* g = new core::ui::CheckedGrid(std::move(s), dialogs, parent);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->verticalHeader()->hide();
    return g;
}

}  // namespace

// The payment date box's value is the logic's payment date.
class ClasePagosForm::Fecha : public core::ui::FieldSource {
public:
    Fecha(ClasePagosForm& f) : m_form(f) {}
    const storage::Layout& fields() const override { return m_campos; }
    // Before load() there is no logic, and the box gets an empty value instead of a date.
    expr::Value value(std::string_view) const override {
        return m_form.m_logic ? expr::Value(m_form.m_logic->pagos().fechaPago()) : expr::Value();
    }
    // Returns false when the date is refused, either here for an empty one or by cambiarFecha().
    // The field name is ignored because the source has one field.
    bool setValue(std::string_view, expr::Value v) override {
        if (!m_form.m_logic) return false;
        // A value that is not a date becomes the empty date, so wrong type and blank input share
        // the one message below.
        const expr::Date d = v.isDate() ? v.date() : expr::Date{};
        if (d.isEmpty()) {
            m_form.m_ctx.dialogs.stop(textos_pagos::kFechaInvalida);
            return false;
        }
        const bool ok = m_form.m_logic->cambiarFecha(d);
        // A new date values the loaded establishment again.
        m_form.refresh();
        // The result was kept before refresh() so that the screen is brought up to date after a
        // refusal as well as after a change.
        return ok;
    }

private:
    ClasePagosForm& m_form;
    storage::Layout m_campos{{std::string(kFecha), 'D', 8, 0}};
};

// The establishment lookup writes through the selector "PAGOS" into the box.
struct ClasePagosForm::Receiver : lk::EstablishmentReceiver {
    ClasePagosForm& form;
    explicit Receiver(ClasePagosForm& f) : form(f) {}
    std::string callerCode() const override { return form.m_kelf4->text(); }
    // Changes the text in m_kelf4 first and then has the widget take it over; in the other order
    // the box would show the old code. Nothing is loaded here: that happens in leaveMatricula()
    // once the box has been checked.
    void receive(const lk::Establecimiento& e) override {
        form.m_kelf4->setText(core::text::trimmed(e.matricula));
        form.m_matricula->syncFromLogic();
    }
};

// m_kelf4 and m_fechaSource are created before buildWidgets() because that method dereferences
// both to build the establishment box and the date binding. m_logic stays null until load().
ClasePagosForm::ClasePagosForm(core::Context& ctx, lk::Targets& targets, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_targets(targets) {
    setObjectName(QStringLiteral("frmmvmntos"));
    setWindowTitle(toQ(t::kCaption));
    setModal(true);
    m_kelf4 =
        std::make_unique<lk::Kelf4>(ctx.session, ctx.dialogs, *this, ctx.session.dataFolder());
    m_fechaSource = std::make_unique<Fecha>(*this);
    buildWidgets();
}

// The receiver holds a reference to this form, so the targets must let go of it before the members
// are destroyed.
ClasePagosForm::~ClasePagosForm() {
    m_targets.bindReceiver(lk::f4de::kPagos, nullptr);
}

QLineEdit* ClasePagosForm::matriculaBox() const {
    return m_matricula;
}

// Returns false, with the form left as it was, when the payment logic cannot be opened. On success
// the order matters: the logic is stored first, since the binding and refresh() both read from it.
bool ClasePagosForm::load(std::string_view nombre) {
    auto c = ClasePagos::abrir(m_ctx.session, m_ctx.dialogs, nombre);
    if (!c) return false;
    m_logic = std::move(c.value());
    // The logic does not know the posting dialog; it hands over the payment lines and the form
    // opens the dialog for them.
    m_logic->onLineas = [this](std::vector<LineaPago> l) { openPosting(std::move(l)); };
    m_receiver = std::make_unique<Receiver>(*this);
    m_targets.bindReceiver(lk::f4de::kPagos, m_receiver.get());
    m_binding->load(true);
    refresh();
    m_matricula->setFocus();
    return true;
}

// Runs from the constructor, while m_logic is still null. That is why the row and column callbacks
// below test it and answer 0 or an empty list, and why the callbacks look it up at each call
// instead of keeping a pointer.
void ClasePagosForm::buildWidgets() {
    auto* root = new QVBoxLayout(this);
    auto* cabecera = new QGridLayout;
    auto* etMatricula =
        new QLabel(QStringLiteral("Matricula  o Registro del Establecimiento"), this);
    cabecera->addWidget(etMatricula, 0, 0);
    m_matricula = new core::ui::Kelf4Box(
        *m_kelf4, [this] { openLookup(); }, this);
    m_matricula->onChecked = [this](bool ok) { leaveMatricula(ok); };
    etMatricula->setBuddy(m_matricula);
    cabecera->addWidget(m_matricula, 0, 1);
    auto* etFecha = new QLabel(QStringLiteral("Fecha de Abono o Pago"), this);
    cabecera->addWidget(etFecha, 0, 2);
    m_binding = new core::ui::FieldBinding(*m_fechaSource, m_ctx.dialogs, this);
    // Read at each call, so a change of the session's working date is followed without building
    // the binding again.
    m_binding->currentYear = [this] { return m_ctx.session.workingDate().year(); };
    m_fecha = m_binding->line(this, std::string(kFecha));
    // A good date goes on to the establishment box until one is loaded.
    m_binding->onLeft = [this](const std::string&) {
        // The zero timer delays the move until the current focus event has been handled; a
        // setFocus() made right here could be undone by the focus change still under way.
        if (m_logic && m_logic->pagos().matricula().empty())
            QTimer::singleShot(0, m_matricula, [this] { m_matricula->setFocus(); });
    };
    etFecha->setBuddy(m_fecha);
    cabecera->addWidget(m_fecha, 0, 3);
    root->addLayout(cabecera);

    const QStringList columnasDeuda = {"Reg.",  "Año",       "Ingresos",  "Liquidación", "Emisión",
                                       "Vence", "Intereses", "Descuento", "Neto",        "M / D"};
    // The list is returned by reference to avoid copying it for each cell. The static empty vector
    // gives that reference something lasting to point to before load().
    auto deudas = [this]() -> const std::vector<FilaDeuda>& {
        static const std::vector<FilaDeuda> ninguna;
        return m_logic ? m_logic->pagos().deudas() : ninguna;
    };
    m_deudas = rejilla(
        this, m_ctx.dialogs, [deudas] { return static_cast<int>(deudas().size()); },
        [] { return 10; }, [columnasDeuda](int c) { return columnasDeuda.value(c); },
        [deudas](int r, int c) {
            const FilaDeuda& d = deudas()[static_cast<size_t>(r)];
            switch (c) {
                case 0:
                    return QString::number(d.fila);
                case 1:
                    return toQ(d.periodo);
                case 2:
                    return conMascara(d.totalbase);
                case 3:
                    return conMascara(d.vlrliq);
                case 4:
                    return toQ(d.emision.dmy());
                case 5:
                    return toQ(d.vence.dmy());
                case 6:
                    return conMascara(d.interes);
                case 7:
                    return conMascara(d.descuen);
                case 8:
                    return conMascara(d.neto);
                // Column 9, "M / D", falls to the default. The cases must keep the order of
                // columnasDeuda, as the header is picked by the same index.
                default:
                    return QString::number(d.dias);
            }
        },
        // Marked rows on a green background.
        [deudas](int r) -> std::optional<QColor> {
            // The bounds are tested before the row is read, since the list may have changed since
            // the grid last counted its rows.
            if (r < 0 || r >= static_cast<int>(deudas().size()) ||
                !deudas()[static_cast<size_t>(r)].marcar)
                return std::nullopt;
            return QColor(144, 238, 144);
        });
    m_deudas->setObjectName(QStringLiteral("Grid1"));
    // The ten columns fit the form's width, so no scrolling hides "M / D".
    m_deudas->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_deudas->installEventFilter(this);
    // Enter toggles nothing in the grid itself: the logic gets the row through marcar(), and the
    // refresh then brings the new background and totals.
    m_deudas->onEnter = [this](int row, int, const QString&) {
        if (!m_logic) return true;
        m_logic->pagos().marcar(row);
        refresh();
        return true;
    };
    m_deudas->onEscape = [this] { close(); };
    m_deudas->onCurrentRow = [this](int row) {
        // The comparison with filaActual() ends a round trip: refresh() hands that same row back
        // to the grid, and when the grid reports it as current there is nothing left to do.
        if (!m_logic || row < 0 || row == m_logic->pagos().filaActual()) return;
        m_logic->moverA(row);
        refresh();
    };
    root->addWidget(m_deudas);

    auto conceptos = [this]() -> const Valoracion* {
        return m_logic ? m_logic->pagos().valoracion() : nullptr;
    };
    // With no valuation the column count is 0, so the header callback, which dereferences
    // conceptos(), has no column to name.
    auto numConceptos = [conceptos] {
        return conceptos() ? static_cast<int>(conceptos()->conceptos.size()) : 0;
    };
    m_conceptos = rejilla(
        this, m_ctx.dialogs,
        [this] { return m_logic && m_logic->pagos().conceptosActuales() ? 1 : 0; }, numConceptos,
        [conceptos](int c) { return toQ(conceptos()->conceptos[static_cast<size_t>(c)].first); },
        [this](int, int c) {
            // A row can hold fewer values than there are concepts; the missing cells stay blank
            // instead of reading past the end.
            const FilaConceptos* f = m_logic->pagos().conceptosActuales();
            return f && c < static_cast<int>(f->valores.size())
                       ? conMascara(f->valores[static_cast<size_t>(c)])
                       : QString();
        });
    // Shares numConceptos with the grid above so that both have the same columns and a year's
    // total stands under its concept.
    m_sumas = rejilla(
        this, m_ctx.dialogs, [this] { return m_logic && m_logic->pagos().sumasActuales() ? 1 : 0; },
        numConceptos, [](int) { return QStringLiteral("Total Año"); },
        [this](int, int c) {
            const SumaAnio* s = m_logic->pagos().sumasActuales();
            return s && c < static_cast<int>(s->sumas.size())
                       ? conMascara(s->sumas[static_cast<size_t>(c)])
                       : QString();
        });
    for (core::ui::CheckedGrid* g : {m_conceptos, m_sumas}) {
        // Without focus these two grids leave the keyboard to the debt grid, whose event filter
        // handles T and F5 to F9.
        g->setFocusPolicy(Qt::NoFocus);
        g->setMaximumHeight(70);
    }
    auto* fila = new QHBoxLayout;
    auto* grids = new QVBoxLayout;
    grids->addWidget(m_conceptos);
    grids->addWidget(m_sumas);
    fila->addLayout(grids);
    // Moves both grids by the same step so that concepts and totals stay in line. A grid without
    // columns moves by 0, there being no first column to measure. Focus then goes back to the
    // debts so that the keys work again after a click.
    auto mover = [this](int paso) {
        for (core::ui::CheckedGrid* g : {m_conceptos, m_sumas}) {
            QScrollBar* b = g->horizontalScrollBar();
            b->setValue(b->value() +
                        paso * (g->gridModel()->columnCount() ? g->columnWidth(0) : 0));
        }
        m_deudas->setFocus();
    };
    for (int paso : {-1, 1}) {
        auto* b = new QPushButton(paso < 0 ? QStringLiteral("<") : QStringLiteral(">"), this);
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in another
        // widget could then press one of them.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [mover, paso] { mover(paso); });
        fila->addWidget(b);
    }
    root->addLayout(fila);

    auto* abajo = new QHBoxLayout;
    auto* medios = new QVBoxLayout;
    medios->addWidget(new QLabel(QStringLiteral("FORMA DE PAGO"), this));
    const QStringList columnasMedios = {"Tipo", "Número", "Detalle", "Monto"};
    m_medios = rejilla(
        this, m_ctx.dialogs,
        [this] { return m_logic ? static_cast<int>(m_logic->pagos().filasMedios().size()) : 0; },
        [] { return 4; }, [columnasMedios](int c) { return columnasMedios.value(c); },
        [this](int r, int c) {
            const FilaMedio& f = m_logic->pagos().filasMedios()[static_cast<size_t>(r)];
            const QString celdas[] = {toQ(f.tipo), toQ(f.numero), toQ(f.detalle),
                                      conMascara(f.monto)};
            // The index needs no check because the column callback above gives 4, the size of this
            // array.
            return celdas[c];
        });
    m_medios->setFocusPolicy(Qt::NoFocus);
    medios->addWidget(m_medios);
    abajo->addLayout(medios);

    auto* cajas = new QGridLayout;
    m_interes = cajaDeMonto(this);
    m_descuento = cajaDeMonto(this);
    m_neto = cajaDeMonto(this);
    m_recibido = cajaDeMonto(this);
    m_recibido->setObjectName(QStringLiteral("Text1"));
    m_deudaTotal = new QLabel(this);
    const std::pair<const char*, QWidget*> filas[] = {
        {"Interés", m_interes}, {"Descuento", m_descuento}, {"Neto a Pagar", m_neto}};
    // The counter goes on after the loop: interest, discount and net take rows 0 to 2, the total
    // received row 3 and the total debt row 4. A pair added to the list pushes the last two down
    // by itself.
    int r = 0;
    for (const auto& [texto, w] : filas) {
        cajas->addWidget(new QLabel(QString::fromUtf8(texto), this), r, 0);
        cajas->addWidget(w, r++, 1);
    }
    cajas->addWidget(new QLabel(toQ(t::kTotalRecibido), this), r, 0);
    cajas->addWidget(m_recibido, r++, 1);
    cajas->addWidget(new QLabel(toQ(t::kDeudaTotal), this), r, 0);
    cajas->addWidget(m_deudaTotal, r, 1);
    abajo->addLayout(cajas);
    root->addLayout(abajo);

    auto* botones = new QHBoxLayout;
    const char* nombres[] = {"F5=EFECTIVO", "F6=TARJETA", "F7=CHEQUE", "F8=DEPOSITO"};
    for (int i = 0; i < 4; ++i) {
        m_botones[i] = new QPushButton(QString::fromUtf8(nombres[i]), this);
        m_botones[i]->setAutoDefault(false);
        // The position is cast to Medio, so the captions must keep the order of the enumerators:
        // button 2, "F7=CHEQUE", passes the same value as the F7 key does in eventFilter().
        const Medio m = static_cast<Medio>(i);
        connect(m_botones[i], &QPushButton::clicked, this, [this, m] { meansKey(m); });
        botones->addWidget(m_botones[i]);
    }
    m_limpiar = new QPushButton(QStringLiteral("Limpiar Forma de Pago"), this);
    m_limpiar->setAutoDefault(false);
    connect(m_limpiar, &QPushButton::clicked, this, [this] {
        m_logic->pagos().limpiarFormaPago();
        refresh();
        m_deudas->setFocus();
    });
    botones->addWidget(m_limpiar);
    // The print button: a picture, no caption; Ctrl+P from the keyboard.
    m_imprimir = new QPushButton(this);
    m_imprimir->setObjectName(QStringLiteral("Imprimir"));
    m_imprimir->setIcon(core::ui::barPicture(m_ctx.session.programRoot() / "graphics", "wzprint",
                                             QStyle::SP_FileIcon, style()));
    m_imprimir->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    m_imprimir->setToolTip(QStringLiteral("Imprimir (Ctrl+P)"));
    m_imprimir->setAccessibleName(QStringLiteral("Imprimir"));
    m_imprimir->setAutoDefault(false);
    connect(m_imprimir, &QPushButton::clicked, this, [this] {
        // The handler asks the logic again instead of relying on the button's state, which is only
        // as recent as the last refresh().
        if (!m_logic || !m_logic->pagos().imprimirHabilitado()) return;
        m_logic->imprimir(m_ctx);
        refresh();
        m_deudas->setFocus();
    });
    botones->addWidget(m_imprimir);
    root->addLayout(botones);
    setTabOrder(m_matricula, m_fecha);
    setTabOrder(m_fecha, m_deudas);
    resize(960, 640);
}

// Brings the widgets in line with the logic and changes nothing in the logic itself, so it can be
// called after a refused action too. Before load() it does nothing.
void ClasePagosForm::refresh() {
    if (!m_logic) return;
    const Pagos& p = m_logic->pagos();
    for (core::ui::CheckedGrid* g : {m_conceptos, m_sumas, m_medios}) g->refresh();
    // Passes the logic's current row so that the grid's selection follows moves made there.
    m_deudas->refresh(p.filaActual(), -1);
    // The grid keeps the keys (T, F5 to F9) once a means is entered; the
    // logic then refuses a change of the marks.
    m_deudas->setEnabled(p.gridHabilitado() || !p.matricula().empty());
    m_interes->setText(conMascara(p.interes()));
    m_descuento->setText(conMascara(p.descuento()));
    m_neto->setText(conMascara(p.netoAPagar()));
    m_recibido->setText(conMascara(p.ttalrecibido()));
    m_deudaTotal->setText(toQ(m_logic->deudaTotal()));
    for (QPushButton* b : m_botones) b->setEnabled(p.botonesMedios());
    m_limpiar->setEnabled(p.botonesMedios());
    m_imprimir->setEnabled(p.imprimirHabilitado());
    // While the date box has the focus its text may be half typed; loading it then would overwrite
    // what is being entered.
    if (!m_fecha->hasFocus()) m_binding->load(true);
}

// The session variable has to be set before the lookup is created, as it names the target under
// which load() bound the receiver. The choice comes back through Receiver::receive(), not as a
// result of exec().
void ClasePagosForm::openLookup() {
    m_ctx.session.set(lk::var::kF4de, std::string(lk::f4de::kPagos));
    core::ui::EstablishmentLookupForm w(m_ctx.session, m_targets, m_ctx.session.dataFolder(), this);
    if (!w.status().isOk()) return;
    w.exec();
}

void ClasePagosForm::leaveMatricula(bool ok) {
    if (!ok || !m_logic) return;
    const std::string codigo = core::text::trimmed(m_kelf4->text());
    // An empty code or the one already loaded is left alone, so passing through the box again does
    // not load the establishment a second time.
    if (codigo.empty() || codigo == m_logic->pagos().matricula()) return;
    const bool cargada = m_logic->cargar(codigo);
    // A refused code is wiped from m_kelf4 and from the widget, so the next attempt starts with an
    // empty box.
    if (!cargada) {
        m_kelf4->setText("");
        m_matricula->syncFromLogic();
    }
    refresh();
    // Once the box has moved the focus on: a refused code keeps it, a loaded
    // establishment hands it to its debt.
    QWidget* destino = cargada ? static_cast<QWidget*>(m_deudas) : m_matricula;
    QTimer::singleShot(0, destino, [destino] { destino->setFocus(); });
}

// Shared by the buttons and the function keys. Outside payment mode it does nothing; when
// abrirMedio() yields no dialog, just the refresh and the return of focus to the debts remain.
void ClasePagosForm::meansKey(Medio medio) {
    if (!m_logic || !m_logic->pagos().modoPago()) return;
    auto dialogo = m_logic->abrirMedio(medio);
    if (dialogo) ejecutarMedio(m_ctx, m_targets, m_logic->pagos(), *dialogo, this);
    refresh();
    m_deudas->setFocus();
}

// show() returns at once, so the caller goes on while the dialog is open; onRegistrado does the
// work that follows a posting. The dialog deletes itself on closing, and since it works on the
// Pagos held by m_logic, that logic must stay alive until then.
void ClasePagosForm::openPosting(std::vector<LineaPago> lineas) {
    auto* dlg = new AbonosForm(m_ctx, m_logic->pagos(), std::move(lineas), this);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setWindowModality(Qt::WindowModal);
    dlg->onRegistrado = [this] {
        m_kelf4->setText("");
        m_matricula->syncFromLogic();
        refresh();
        m_matricula->setFocus();
        // The posting dialog is closing: the form takes the keyboard back.
        QTimer::singleShot(0, this, [this] {
            activateWindow();
            m_matricula->setFocus();
        });
    };
    m_abonos = dlg;
    dlg->show();
}

bool ClasePagosForm::eventFilter(QObject* o, QEvent* e) {
    if (o == m_deudas && e->type() == QEvent::KeyPress && m_logic) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Caught on the debt grid alone, so a T typed in the establishment box remains plain text.
        if (k->key() == Qt::Key_T) {
            m_logic->aceptar();
            refresh();
            return true;
        }
        // Qt numbers the function keys in sequence: F5 gives 0, F7 gives 2 and F9 gives 4, the one
        // means without a button. F10 gives 5 and, like keys below F5, which come out negative,
        // goes on to the base class.
        const int f = k->key() - Qt::Key_F5;
        if (f >= 0 && f < 5) {
            meansKey(static_cast<Medio>(f));
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

// QDialog answers Esc with reject(), which hides the dialog without reaching closeEvent(). close()
// does reach it, and m_logic->cerrar() is called there.
void ClasePagosForm::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(e);
}

void ClasePagosForm::closeEvent(QCloseEvent* e) {
    if (m_logic) m_logic->cerrar();
    QDialog::closeEvent(e);
}

}  // namespace payments::ui
