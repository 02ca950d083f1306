/*
 * Runs the billing dialog: widgets on two tabbed pages mirror a Facturacion object, m_logic, which
 * keeps the data and the rules. load() has to run before the dialog is used; it opens the logic,
 * builds the widgets, lets a subclass adjust them and then hooks up refresh(). What the clerk
 * enters goes from cellEdited(), the event filter or a button handler into m_logic, and refresh()
 * copies the logic's state back to the widgets. m_filling keeps refresh() from being taken for
 * typing, and m_closing stops boxes from handing in values while the dialog ends.
 */
#include "billing/ui/facturacion_form.h"

#include <QCloseEvent>
#include <QColor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "base_form.h"
#include "core/lookups/establishment_lookup.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/ui/field_binding.h"
#include "core/ui/qt_text.h"
#include "kelf4_box.h"
#include "lookup_forms.h"
#include "registry/liquidacion.h"
#include "registry/ui/liquidacion_forms.h"

namespace billing::ui {

namespace lk = core::lookups;
namespace tf = textos_facturacion;
using core::ui::fromQ;
using core::ui::toQ;
using expr::Decimal;

namespace {

const char* const kColumnas[] = {"Registro",    "Actividad",  "Ingresos Br.", "Otros Ing.",
                                 "Deducciones", "Base Grav.", "Tarifa",       "Base Impuestos"};
// These indexes must keep the order of kColumnas and of the text array in refresh(); a column
// moved in one place only would show or edit the wrong amount.
enum Col { cRegistro, cActividad, cIngresos, cOtros, cDeducciones, cBase, cTarifa, cImpuesto };
// The position matters: buildWidgets() connects the buttons and refresh() enables them by index.
// The same text becomes the tooltip that button() searches for.
const char* const kBotones[] = {"Primero", "Anterior", "Siguiente", "Ultimo",
                                "Nuevo",   "Eliminar", "Guardar",   "Salir"};

QString dinero(const Decimal& d, int decimales = 2) {
    return toQ(core::ui::formatNumber(d, decimales, true));
}

// Gives nullopt when the text is no number, and the callers differ on that: leaveAmount() goes on
// with a default Decimal, while cellEdited() puts the stored value back.
std::optional<Decimal> leerNumero(const QString& t) {
    auto p = core::ui::parseNumber(fromQ(t), 20, 2, true);
    if (!p.value || !p.value->isNumber()) return std::nullopt;
    return p.value->number();
}

}  // namespace

// The establishment lookup writes through the selector "MOVIMIENTOS".
struct FacturacionForm::Receiver : lk::EstablishmentReceiver {
    FacturacionForm& form;
    explicit Receiver(FacturacionForm& f) : form(f) {}
    std::string callerCode() const override { return form.m_logic->caja().text(); }
    // The code goes into the logic first and the box is then synced from it, so both hold the same
    // trimmed text.
    void receive(const lk::Establecimiento& e) override {
        form.m_logic->caja().setText(core::text::trimmed(e.matricula));
        form.m_caja->syncFromLogic();
    }
};

FacturacionForm::FacturacionForm(core::Context& ctx, lk::Targets& targets, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_targets(targets) {
    setObjectName(QStringLiteral("frmmvmtos"));
    setWindowTitle(toQ(tf::kCaption));
    setModal(true);
}

FacturacionForm::~FacturacionForm() {
    // m_selector is filled only by a load() that succeeded, so otherwise there is nothing to
    // unbind. The saved copy is used because a virtual selector() call in a destructor no longer
    // reaches a subclass. The receiver must be unbound here, before the members are destroyed.
    if (!m_selector.empty()) m_targets.bindReceiver(m_selector, nullptr);
}

storage::Result<std::unique_ptr<Facturacion>> FacturacionForm::abrirLogica() {
    auto f = Facturacion::abrir(m_ctx.session, m_ctx.dialogs, m_ctx.runner);
    if (!f) return f.status();
    return std::unique_ptr<Facturacion>(std::move(f).value());
}

std::string_view FacturacionForm::selector() const {
    return lk::f4de::kMovimientos;
}

// Kept out of the constructor so that abrirLogica(), ajustarWidgets() and selector() reach a
// subclass's overrides. It returns false, with no widgets built, when the logic can't be opened.
bool FacturacionForm::load() {
    auto f = abrirLogica();
    if (!f) return false;
    m_logic = std::move(f).value();
    m_logic->setPedirVencimientos(
        [this](const PeticionVencimientos& p) { return pedirVencimientos(p); });
    buildWidgets();
    ajustarWidgets();
    // Hooked up only after ajustarWidgets(), so a change in the logic can't start a refresh()
    // while widgets are still being made.
    m_logic->onCambio = [this] { refresh(); };
    m_receiver = std::make_unique<Receiver>(*this);
    m_selector = std::string(selector());
    m_targets.bindReceiver(m_selector, m_receiver.get());
    // refresh() doesn't write the emission box, so its first text is set here.
    m_emision->setText(toQ(m_logic->emision().dmy()));
    refresh();
    m_anio->setFocus();
    return true;
}

QPushButton* FacturacionForm::button(const char* tooltip) const {
    // The match is exact, accents and case included; an unknown tooltip gives nullptr.
    for (QPushButton* b : m_botones)
        if (b && b->toolTip() == QString::fromUtf8(tooltip)) return b;
    return nullptr;
}

void FacturacionForm::buildWidgets() {
    auto* root = new QVBoxLayout(this);
    m_pages = new QTabWidget(this);
    root->addWidget(m_pages);

    // Page 1.
    auto* p1 = new QWidget(m_pages);
    auto* g = new QGridLayout(p1);
    auto etiqueta = [&](const char* t, int r, int c) {
        g->addWidget(new QLabel(QString::fromUtf8(t), p1), r, c);
    };
    etiqueta("Matricula  o Registro del Establecimiento", 0, 0);
    // The box works on the code object inside m_logic, so m_logic has to be set before the widgets
    // are built.
    m_caja = new core::ui::Kelf4Box(
        m_logic->caja(), [this] { openLookup(); }, p1);
    m_caja->installEventFilter(this);
    m_caja->setMinimumWidth(90);
    g->addWidget(m_caja, 0, 1);
    etiqueta("Año a  liquidar", 0, 2);
    m_anio = new QLineEdit(p1);
    m_anio->setObjectName(QStringLiteral("Text5"));
    m_anio->setInputMask(QStringLiteral("9999"));
    m_anio->installEventFilter(this);
    m_anio->setMinimumWidth(70);
    g->addWidget(m_anio, 0, 3);
    etiqueta("Emision", 0, 4);
    m_emision = new QLineEdit(p1);
    m_emision->setInputMask(QStringLiteral("99/99/9999"));
    m_emision->installEventFilter(this);
    m_emision->setMinimumWidth(110);
    g->addWidget(m_emision, 0, 5);

    const char* const datos[] = {"Codigo de Barras",
                                 "Nombre del Establecimiento",
                                 "Direccion del Establecimiento",
                                 "Tipo de Identifiación del Establecimiento",
                                 "No. Identificación del Establecimiento",
                                 "Tipo de Actividad",
                                 "Nombres Representante Legal",
                                 "Apellidos Representante Legal",
                                 "Numero de Identifiación"};
    // Three label and box pairs go on each row from row 1. For i = 5 the row is 1 + 5 / 3 = 2, the
    // label is in column (5 % 3) * 2 = 4 and the box in column 5.
    for (int i = 0; i < 9; ++i) {
        etiqueta(datos[i], 1 + i / 3, (i % 3) * 2);
        m_datos[i] = new QLineEdit(p1);
        m_datos[i]->setReadOnly(true);
        m_datos[i]->setFocusPolicy(Qt::NoFocus);
        m_datos[i]->setMinimumWidth(120);
        g->addWidget(m_datos[i], 1 + i / 3, (i % 3) * 2 + 1);
    }
    // Makes one amount box on row 4, with its label in the given column and the box in the next.
    // The event filter on it is what calls leaveAmount().
    auto caja = [&](const char* t, int col) {
        etiqueta(t, 4, col);
        auto* b = new QLineEdit(p1);
        b->installEventFilter(this);
        b->setAlignment(Qt::AlignRight);
        g->addWidget(b, 4, col + 1);
        return b;
    };
    m_retenciones = caja("Retenciones", 0);
    m_retefavor = caja("Retenciones a Favor", 2);
    m_anticipos = caja("Anticipos", 4);

    m_grid = new QTableWidget(0, 8, p1);
    m_grid->setObjectName(QStringLiteral("Grid1"));
    QStringList cab;
    for (const char* c : kColumnas) cab << QString::fromUtf8(c);
    m_grid->setHorizontalHeaderLabels(cab);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::DoubleClicked);
    m_grid->installEventFilter(this);
    // This signal also fires when code sets an item's text, which is why cellEdited() returns at
    // once while m_filling is set.
    connect(m_grid, &QTableWidget::cellChanged, this, &FacturacionForm::cellEdited);
    connect(m_grid, &QTableWidget::currentCellChanged, this,
            [this](int row, int col, int prevRow, int prevCol) {
                if (m_filling || !m_logic) return;
                // Leaving an activity cell that can be edited has the logic check it. The
                // follow-up waits for the event loop, because the table is still changing its
                // current cell while this signal runs.
                if (prevCol == cActividad && prevRow >= 0 && (row != prevRow || col != prevCol) &&
                    m_logic->actividadEditable(prevRow)) {
                    auto r = m_logic->salirActividad(prevRow);
                    if (r.abrirLista) {
                        QTimer::singleShot(0, this, [this, prevRow] { openActivityList(prevRow); });
                    } else if (!r.aceptado) {
                        QTimer::singleShot(0, this, [this, prevRow] {
                            m_grid->setCurrentCell(prevRow, cActividad);
                        });
                    }
                }
                if (col == cActividad && row >= 0) m_logic->entrarActividad(row);
            });
    g->addWidget(m_grid, 5, 0, 1, 6);
    etiqueta("TOTALES", 7, 0);
    auto* tot = new QGridLayout;
    const char* const totales[] = {"Base Impuestos", "Base Grav.", "Ingresos Br.", "Otros Ing.",
                                   "Deducciones"};
    // The order of these five boxes must match the array of totals in refresh(), which starts with
    // the tax, not with the income.
    for (int i = 0; i < 5; ++i) {
        tot->addWidget(new QLabel(QString::fromUtf8(totales[i]), p1), 0, i, Qt::AlignRight);
        m_totales[i] = new QLineEdit(p1);
        m_totales[i]->setReadOnly(true);
        m_totales[i]->setFocusPolicy(Qt::NoFocus);
        m_totales[i]->setAlignment(Qt::AlignRight);
        tot->addWidget(m_totales[i], 1, i);
    }
    m_totales[0]->setObjectName(QStringLiteral("TxtKEL"));
    g->addLayout(tot, 6, 1, 2, 5);
    m_pages->addTab(p1, toQ(tf::kPagina1));

    // Page 2.
    auto* p2 = new QWidget(m_pages);
    auto* v2 = new QVBoxLayout(p2);
    m_hoja = new QTableWidget(0, 3, p2);
    m_hoja->setObjectName(QStringLiteral("Grid2"));
    m_hoja->setHorizontalHeaderLabels(
        {QStringLiteral("Renglón"), QStringLiteral("Actividad"), QStringLiteral("Contribuyente")});
    m_hoja->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Nothing is typed in the evaluated sheet: Tab leaves it for the buttons.
    m_hoja->setTabKeyNavigation(false);
    m_hoja->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    v2->addWidget(m_hoja);
    m_leyenda = new QLabel(p2);
    v2->addWidget(m_leyenda);
    auto* c2 = new QHBoxLayout;
    c2->addWidget(new QLabel(QStringLiteral("Número de Cuotas:"), p2));
    m_cuotas = new QLineEdit(p2);
    m_cuotas->setObjectName(QStringLiteral("txtcuotas"));
    m_cuotas->setEnabled(false);
    c2->addWidget(m_cuotas);
    c2->addStretch();
    v2->addLayout(c2);
    m_pages->addTab(p2, toQ(tf::kPagina2));
    // Connected after both addTab() calls, since adding the first tab already emits currentChanged
    // and would run pageChanged() too early.
    connect(m_pages, &QTabWidget::currentChanged, this, &FacturacionForm::pageChanged);
    // The pages from the keyboard, wherever the focus stands.
    for (auto seq : {QKeySequence(Qt::CTRL | Qt::Key_PageDown), QKeySequence(Qt::ALT | Qt::Key_2)})
        connect(new QShortcut(seq, this), &QShortcut::activated, this,
                [this] { m_pages->setCurrentIndex(1); });
    for (auto seq : {QKeySequence(Qt::CTRL | Qt::Key_PageUp), QKeySequence(Qt::ALT | Qt::Key_1)})
        connect(new QShortcut(seq, this), &QShortcut::activated, this,
                [this] { m_pages->setCurrentIndex(0); });

    // The buttons.
    auto* bar = new QHBoxLayout;
    for (int i = 0; i < 8; ++i) {
        m_botones[i] = new QPushButton(QString::fromUtf8(kBotones[i]), this);
        m_botones[i]->setToolTip(QString::fromUtf8(kBotones[i]));
        // Without this, Enter in one of the boxes could press a button, as QDialog does with
        // auto-default buttons.
        m_botones[i]->setAutoDefault(false);
        bar->addWidget(m_botones[i]);
    }
    connect(m_botones[0], &QPushButton::clicked, this, [this] { mover(-1, true); });
    connect(m_botones[1], &QPushButton::clicked, this, [this] { mover(-1, false); });
    connect(m_botones[2], &QPushButton::clicked, this, [this] { mover(1, false); });
    connect(m_botones[3], &QPushButton::clicked, this, [this] { mover(1, true); });
    connect(m_botones[4], &QPushButton::clicked, this, [this] {
        // If the logic refuses a new row, the clerk is sent back to the establishment code.
        // Otherwise the cursor goes to the last row: with three rows now in filas(), that is row
        // 2.
        if (!m_logic->nuevo()) {
            m_caja->setFocus();
            return;
        }
        m_grid->setFocus();
        m_grid->setCurrentCell(static_cast<int>(m_logic->filas().size()) - 1, cActividad);
    });
    connect(m_botones[5], &QPushButton::clicked, this, [this] {
        const int fila = m_grid->currentRow();
        if (fila < 0) return;
        // After a deletion the cursor moves up one row; when row 0 was deleted there is none
        // above, so the table keeps its own choice.
        if (m_logic->eliminar(fila) && fila > 0) m_grid->setCurrentCell(fila - 1, cIngresos);
        m_grid->setFocus();
    });
    connect(m_botones[6], &QPushButton::clicked, this, &FacturacionForm::guardar);
    connect(m_botones[7], &QPushButton::clicked, this, &QDialog::close);
    root->addLayout(bar);
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    resize(1000, 680);
    // The clerk gives the year, the emission date and then the code.
    setTabOrder(m_anio, m_emision);
    setTabOrder(m_emision, m_caja);
    setTabOrder(m_caja, m_retenciones);
    setTabOrder(m_retenciones, m_retefavor);
    setTabOrder(m_retefavor, m_anticipos);
    setTabOrder(m_anticipos, m_grid);
}

void FacturacionForm::refresh() {
    if (!m_logic || !m_grid) return;
    // Setting texts and flags below fires cellChanged; with the flag up those signals aren't taken
    // for edits. Nothing between here and the reset at the end may return early, or later edits
    // would be ignored.
    m_filling = true;
    const auto& e = m_logic->establecimiento();
    // The nine boxes are written only once an establishment is loaded; until then they keep the
    // text they have.
    if (m_logic->cargado()) {
        auto num = [](const expr::Value& v) {
            // A value that isn't a number leaves the box blank instead of showing a zero.
            return v.isNumber() ? toQ(v.number().toString(0)) : QString();
        };
        QString tipoAct;
        if (e.industrial) tipoAct += QStringLiteral("Industrial ");
        if (e.comercial) tipoAct += QStringLiteral("Comercial ");
        if (e.servicios) tipoAct += QStringLiteral("Servicios ");
        if (e.financiero) tipoAct += QStringLiteral("Financiero");
        // Same order as the labels in buildWidgets(), since both are matched by index alone.
        const QString valores[] = {toQ(core::text::trimmed(e.codBarras)),
                                   toQ(core::text::trimmed(e.nombreEst)),
                                   toQ(core::text::trimmed(e.direccion)),
                                   num(e.tipoIdest),
                                   toQ(core::text::trimmed(e.numIdeEs)),
                                   tipoAct.trimmed(),
                                   toQ(core::text::trimmed(e.nombres)),
                                   toQ(core::text::trimmed(e.apellidos)),
                                   num(e.numeroIde)};
        for (int i = 0; i < 9; ++i) m_datos[i]->setText(valores[i]);
    }
    const auto& filas = m_logic->filas();
    m_grid->setRowCount(static_cast<int>(filas.size()));
    for (int r = 0; r < static_cast<int>(filas.size()); ++r) {
        const BaseLiquidacion& b = filas[static_cast<size_t>(r)];
        const QString t[] = {toQ(b.registro),      toQ(core::text::trimmed(b.actividad)),
                             dinero(b.ingresosbr), dinero(b.otrosingre),
                             dinero(b.deduccione), dinero(b.basegravab),
                             dinero(b.tarifa, 3),  dinero(b.baseimpues)};
        for (int c = 0; c < 8; ++c) {
            // Items are updated in place: a cell's own change signal may be
            // what brought us here.
            QTableWidgetItem* it = m_grid->item(r, c);
            if (!it) {
                it = new QTableWidgetItem;
                m_grid->setItem(r, c, it);
            }
            it->setText(t[c]);
            if (c >= cIngresos) it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The logic decides row by row whether the activity is open, but the three income
            // columns open or close together. The remaining columns can't be typed in.
            const bool editable = (c == cActividad && m_logic->actividadEditable(r)) ||
                                  ((c == cIngresos || c == cOtros || c == cDeducciones) &&
                                   m_logic->ingresosEditables());
            it->setFlags(editable ? (it->flags() | Qt::ItemIsEditable)
                                  : (it->flags() & ~Qt::ItemIsEditable));
        }
    }
    const auto& tot = m_logic->totales();
    const Decimal t[] = {tot.baseimpues, tot.basegravab, tot.ingresosbr, tot.otrosingre,
                         tot.deduccione};
    for (int i = 0; i < 5; ++i) m_totales[i]->setText(dinero(t[i]));
    // While the clerk is typing here the box is skipped, otherwise a refresh would replace the
    // unfinished amount. mostrarDeclaracion() keeps the same rule.
    if (!m_retenciones->hasFocus()) m_retenciones->setText(dinero(m_logic->retenciones()));
    mostrarDeclaracion();

    const auto& hoja = m_logic->hoja();
    m_hoja->setRowCount(static_cast<int>(hoja.size()));
    for (int r = 0; r < static_cast<int>(hoja.size()); ++r) {
        const FilaHoja& f = hoja[static_cast<size_t>(r)];
        const QString t2[] = {QString::number(f.renglon), toQ(f.actividad), dinero(f.contribuye)};
        // Formula rows stand out in red on grey, and so do rows whose description contains an
        // equals sign.
        const bool marcada = f.esFormula() || core::text::contains(f.actividad, "=");
        for (int c = 0; c < 3; ++c) {
            // New items may replace the old ones here, unlike in the grid above: this sheet has no
            // editing, so no cell of it can have led to this call.
            auto* it = new QTableWidgetItem(t2[c]);
            if (c == 2) it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (marcada) {
                it->setForeground(QColor(Qt::red));
                it->setBackground(QColor(Qt::lightGray));
            }
            m_hoja->setItem(r, c, it);
        }
    }
    m_cuotas->setText(QString::number(m_logic->cuotas()));
    m_leyenda->setText(toQ(m_logic->leyenda()));
    const auto& b = m_logic->botones();
    for (int i = 0; i < 4; ++i) m_botones[i]->setEnabled(b.mover);
    m_botones[4]->setEnabled(b.nuevo);
    m_botones[5]->setEnabled(b.eliminar);
    m_botones[6]->setEnabled(b.guardar);
    m_filling = false;
}

void FacturacionForm::openLookup() {
    m_ctx.session.set(lk::var::kF4de, std::string(lk::f4de::kMovimientos));
    core::ui::EstablishmentLookupForm w(m_ctx.session, m_targets, m_ctx.session.dataFolder(), this);
    if (!w.status().isOk()) return;
    w.exec();
}

void FacturacionForm::openActivityList(int fila) {
    // The call is often deferred through a timer, so the row may be gone by the time it runs.
    if (fila < 0 || fila >= static_cast<int>(m_logic->filas().size())) return;
    registry::ListaActividadesF4 lista(m_ctx.dialogs, m_ctx.session.dataFolder(),
                                       core::text::trimmed(m_logic->matricula()));
    if (!lista.open().isOk()) return;
    registry::ui::ListaActividadesForm w(m_ctx.dialogs, lista, this);
    w.exec();
    // A chosen activity still has to pass salirActividad(). If it does, the cursor goes on to the
    // income; if it doesn't, or nothing was chosen, it returns to the activity cell.
    if (const auto& e = w.eleccion()) {
        m_logic->actividadElegida(fila, e->codigo, e->porcentaje);
        auto r = m_logic->salirActividad(fila);
        if (r.aceptado) {
            m_grid->setCurrentCell(fila, cIngresos);
            m_grid->setFocus();
            return;
        }
    }
    m_grid->setCurrentCell(fila, cActividad);
    m_grid->setFocus();
}

// Returns false when the logic refuses the year. The focus is then given back through the event
// loop, because this may run inside the box's own FocusOut event, before the focus has finished
// moving.
bool FacturacionForm::leaveYear() {
    if (m_logic->fijarAnio(fromQ(m_anio->text()))) return true;
    QTimer::singleShot(0, m_anio, [this] { m_anio->setFocus(); });
    return false;
}

bool FacturacionForm::leaveEmision() {
    auto p = core::ui::parseDate(fromQ(m_emision->text()), m_logic->emision().year());
    // Text that can't be read, a value that isn't a date and an empty date are all refused;
    // m_logic then keeps the emission date it had.
    if (!p.value || !p.value->isDate() || p.value->date().isEmpty()) {
        m_ctx.dialogs.stop(tf::kFechaIncorrecta);
        QTimer::singleShot(0, m_emision, [this] { m_emision->setFocus(); });
        return false;
    }
    m_logic->fijarEmision(p.value->date());
    m_emision->setText(toQ(m_logic->emision().dmy()));
    return true;
}

// Text that isn't a number counts as a default Decimal. The box is rewritten here because
// refresh() skips a box that has the focus, so the typed form would otherwise remain.
void FacturacionForm::leaveAmount(QLineEdit* box) {
    auto v = leerNumero(box->text());
    const Decimal d = v.value_or(Decimal());
    if (box == m_retenciones) m_logic->fijarRetenciones(d);
    if (box == m_retefavor || box == m_anticipos) dejarDeclaracion(box, d);
    box->setText(dinero(d));
}

// Split from leaveAmount() so that a subclass can give these two boxes another meaning.
void FacturacionForm::dejarDeclaracion(QLineEdit* box, const Decimal& d) {
    if (box == m_retefavor) m_logic->fijarRetefavor(d);
    if (box == m_anticipos) m_logic->fijarAnticipos(d);
}

void FacturacionForm::mostrarDeclaracion() {
    if (!m_retefavor->hasFocus()) m_retefavor->setText(dinero(m_logic->retefavor()));
    // When the setting is 2, both boxes are greyed out and can't be filled in.
    const bool anual = core::settings::tipliquida(m_ctx.session) != 2;
    m_retefavor->setEnabled(anual);
    m_anticipos->setEnabled(anual);
}

void FacturacionForm::cellEdited(int row, int column) {
    if (m_filling || !m_logic) return;
    QTableWidgetItem* it = m_grid->item(row, column);
    if (!it) return;
    // A new activity must be accepted both on entry and on leaving before the cursor moves to the
    // income. A refusal at either step leads back to the activity cell, unless the logic has
    // removed the row and there is no cell to return to.
    if (column == cActividad) {
        auto r = m_logic->enterActividad(row, fromQ(it->text()));
        if (r.abrirLista)
            QTimer::singleShot(0, this, [this, row] { openActivityList(row); });
        else if (r.aceptado && m_logic->salirActividad(row).aceptado)
            QTimer::singleShot(0, this, [this, row] { m_grid->setCurrentCell(row, cIngresos); });
        else if (!r.filaQuitada)
            QTimer::singleShot(0, this, [this, row] { m_grid->setCurrentCell(row, cActividad); });
        return;
    }
    // Columns other than the first two also end up as Deducciones here, but the next check returns
    // for them before c is used.
    ColumnaIngreso c = column == cIngresos ? ColumnaIngreso::IngresosBr
                       : column == cOtros  ? ColumnaIngreso::OtrosIng
                                           : ColumnaIngreso::Deducciones;
    if (column != cIngresos && column != cOtros && column != cDeducciones) return;
    auto v = leerNumero(it->text());
    // If the text is no number or the logic refuses it, refresh() overwrites the cell with the
    // stored amount.
    if (!v || !m_logic->editarIngreso(row, c, *v)) refresh();
}

void FacturacionForm::pageChanged(int index) {
    if (!m_logic) return;
    if (index == 0)
        m_logic->activarPagina1();
    else
        m_logic->activarPagina2();
}

void FacturacionForm::mover(int delta, bool extremo) {
    const int n = m_grid->rowCount();
    int r = m_grid->currentRow();
    // With three rows, "Ultimo" gives 3 - 1 = 2; "Siguiente" from row 2 gives 3, which is past the
    // end and brings the notice. With no current row, currentRow() is -1 and "Siguiente" goes to
    // row 0.
    int nuevo = extremo ? (delta < 0 ? 0 : n - 1) : r + delta;
    if (nuevo < 0) {
        m_ctx.dialogs.notice(tf::kPrincipio);
        return;
    }
    if (nuevo >= n) {
        m_ctx.dialogs.notice(tf::kFinal);
        return;
    }
    // The column is kept; with no current cell it is -1, so column 0 is used.
    m_grid->setCurrentCell(nuevo, std::max(0, m_grid->currentColumn()));
}

void FacturacionForm::guardar() {
    // A box left by the click on "Guardar" has already given its value.
    if (m_logic->guardar()) {
        if (terminaTrasGuardar()) {
            // Raised before accept(), so that a box losing the focus as the dialog closes doesn't
            // write to the logic again.
            m_closing = true;
            accept();
            return;
        }
        m_caja->setFocus();
    }
    refresh();
}

// The logic calls this to get the due dates of the instalments, each first offered with today's
// date. It gives nullopt if the first date is still kSinFechas after the dialog, otherwise one
// date for each amount. There must not be more amounts than entries in fechas.
std::optional<std::vector<std::string>> FacturacionForm::pedirVencimientos(
    const PeticionVencimientos& p) {
    std::vector<core::ui::Instalment> cuotas;
    for (const Decimal& m : p.montos) cuotas.push_back({m, toQ(p.hoy.dmy())});
    lk::DueDates fechas = lk::noDueDates();
    auto dlg = core::ui::buildVencimientos(m_ctx.session, cuotas, toQ(p.numeros.factura),
                                           toQ(p.numeros.comprobante), fechas, this);
    dlg->setWindowTitle(toQ(p.matricula));
    dlg->exec();
    if (fechas[0] == lk::kSinFechas) return std::nullopt;
    return std::vector<std::string>(fechas.begin(), fechas.begin() + p.montos.size());
}

// Sees the events of the boxes and the grid before they do. Returning true uses up the key; what
// isn't handled here goes on to the widget itself.
bool FacturacionForm::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress && m_logic) {
        auto* k = static_cast<QKeyEvent*>(e);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        const bool caja = o == m_caja || o == m_anio || o == m_emision || o == m_retenciones ||
                          o == m_retefavor || o == m_anticipos;
        if (caja && k->key() == Qt::Key_Escape) {
            m_logic->caja().setEscapo(true);
            close();
            return true;
        }
        // When Enter is meant to open the lookup, this branch is skipped and the key reaches the
        // code box.
        if (o == m_caja && enter && !m_logic->caja().opensLookup(lk::Kelf4::Key::Enter)) {
            // Enter loads again even the same code; a load hands the focus
            // to the first row's income.
            m_logic->recargar();
            if (m_caja->check()) {
                m_grid->setFocus();
                if (m_grid->rowCount() > 0) m_grid->setCurrentCell(0, cIngresos);
            }
            return true;
        }
        if ((o == m_anio || o == m_emision) && (enter || k->key() == Qt::Key_Tab)) {
            // The focus moves on only if the value was accepted, but the key is used up either
            // way. Shift+Tab arrives as Key_Backtab, so it isn't caught here.
            if (o == m_anio ? leaveYear() : leaveEmision()) focusNextChild();
            return true;
        }
        if ((o == m_retenciones || o == m_retefavor || o == m_anticipos) &&
            (enter || k->key() == Qt::Key_Tab)) {
            leaveAmount(static_cast<QLineEdit*>(o));
            focusNextChild();
            return true;
        }
        if (o == m_grid) {
            const int r = m_grid->currentRow(), c = m_grid->currentColumn();
            const bool actividad = c == cActividad && m_logic->actividadEditable(r);
            const bool vacia =
                r >= 0 &&
                core::text::trimmed(m_logic->filas()[static_cast<size_t>(r)].actividad).empty();
            // F4 opens the list even over a filled activity; Enter does so only when the cell is
            // empty, and otherwise stays with the table.
            if (actividad && (k->key() == Qt::Key_F4 || (enter && vacia))) {
                openActivityList(r);
                return true;
            }
            // Esc on an empty activity gives the row up and goes back to the income of the row
            // above, for example from row 3 to row 2.
            if (actividad && k->key() == Qt::Key_Escape && vacia) {
                m_logic->escapeActividad(r);
                if (r > 0) m_grid->setCurrentCell(r - 1, cIngresos);
                return true;
            }
            if (k->key() == Qt::Key_Escape) return true;  // the grid never closes the screen
        }
    } else if (e->type() == QEvent::FocusOut && m_logic && !m_closing) {
        auto* f = static_cast<QFocusEvent*>(e);
        // Switching to another window or opening a popup doesn't count as leaving a box, so a
        // half-typed value isn't taken.
        if (f->reason() == Qt::ActiveWindowFocusReason || f->reason() == Qt::PopupFocusReason)
            return false;
        // Enter and Tab have already handed the year over before the focus moves; comparing the
        // texts avoids doing it twice.
        if (o == m_anio && m_anio->text().trimmed() != toQ(m_logic->anio()))
            (void)leaveYear();
        else if (o == m_retenciones || o == m_retefavor || o == m_anticipos)
            leaveAmount(static_cast<QLineEdit*>(o));
    }
    return QDialog::eventFilter(o, e);
}

void FacturacionForm::keyPressEvent(QKeyEvent* e) {
    // QDialog would answer Esc with reject(); going through close() instead makes sure
    // closeEvent() runs and calls cerrar().
    if (e->key() == Qt::Key_Escape) {
        if (m_logic) m_logic->caja().setEscapo(true);
        close();
        return;
    }
    QDialog::keyPressEvent(e);
}

void FacturacionForm::closeEvent(QCloseEvent* e) {
    // Set first, so that focus changes during the closing don't call the leave methods on logic
    // that is being shut down.
    m_closing = true;
    if (m_logic) {
        m_logic->caja().setEscapo(true);
        m_logic->cerrar();
    }
    QDialog::closeEvent(e);
}

}  // namespace billing::ui
