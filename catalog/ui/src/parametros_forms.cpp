/*
 * Builds the parameter list and the screens it opens, each screen with a logic object that holds
 * its values and rules. The list's logic picks a row, ParametrosForm::abrir passes the Pantalla
 * value on, and abrirPantalla runs the matching function. A typical screen opens its logic, fills
 * the widgets, hands edits back and closes when the logic accepts them. Modal screens keep logic
 * and values on the stack and capture them by reference, which holds because exec() blocks. The
 * two modeless ones return at once, so the window owns their logic through Ventana::keep.
 */
#include "catalog/ui/parametros_forms.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDate>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <map>
#include <memory>

#include "catalog/accounts.h"
#include "catalog/aux_fields.h"
#include "catalog/banks.h"
#include "catalog/due_dates.h"
#include "catalog/once_only.h"
#include "catalog/parameter_texts.h"
#include "catalog/series.h"
#include "catalog/settings_screens.h"
#include "core/files.h"
#include "core/lookups/account_charts.h"
#include "core/lookups/concept_lookup.h"
#include "core/ui/buttons.h"
#include "core/ui/field_binding.h"
#include "core/ui/qt_text.h"
#include "lookup_forms.h"

namespace catalog::ui {

using core::ui::fromQ;
using core::ui::toQ;

namespace {

QString q(std::string_view s) {
    return toQ(s);
}

// A parameter screen's window: a dialog with its caption and object name that keeps
// its logic alive, closes on Escape unless told otherwise, and stays above
// the list.
class Ventana : public QDialog {
public:
    Ventana(QWidget* parent, const char* name, std::string_view caption)
        : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
        setObjectName(QString::fromUtf8(name));
        setWindowTitle(q(caption));
        // Wide enough for the whole caption in the title bar.
        setMinimumWidth(fontMetrics().horizontalAdvance(windowTitle()) + 160);
    }
    // What Escape does; unset: it closes without storing.
    std::function<void()> onEscape;
    // Owners of what a modeless screen's callbacks use, whatever its type. It is released with the
    // window, so callbacks may hold bare pointers to these objects as long as the window exists.
    std::vector<std::shared_ptr<void>> keep;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        // Only a plain Escape is taken over, and only when onEscape is set; otherwise QDialog
        // closes the window by reject(). A callback that does nothing therefore disables the key,
        // while the close button in the title bar does not pass through here.
        if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && onEscape) {
            onEscape();
            return;
        }
        QDialog::keyPressEvent(e);
    }
};

using core::ui::boton;

// Values the field binding shows and stores, each change handed to the
// screen's logic, which may refuse it.
class Valores : public core::ui::FieldSource {
public:
    explicit Valores(storage::Layout layout) : m_layout(std::move(layout)) {}
    const storage::Layout& fields() const override { return m_layout; }
    expr::Value value(std::string_view field) const override {
        // Names are upper-cased on every access, so "fechaliq" and "FECHALIQ" are the same entry.
        // A field that was never put gives a default Value.
        auto it = m_values.find(core::text::upper(field));
        return it == m_values.end() ? expr::Value() : it->second;
    }
    bool setValue(std::string_view field, expr::Value v) override {
        // The logic is asked before the value is stored, so after a refusal the old value is still
        // there. The field name reaches onSet in upper case, and handlers must compare it that
        // way.
        if (onSet && !onSet(core::text::upper(field), v)) return false;
        m_values[core::text::upper(field)] = std::move(v);
        return true;
    }
    // Stores without calling onSet. Screens use it to copy values out of the logic; going through
    // setValue would hand each one straight back to it.
    void put(std::string_view field, expr::Value v) {
        m_values[core::text::upper(field)] = std::move(v);
    }
    std::function<bool(const std::string& field, const expr::Value& v)> onSet;

private:
    storage::Layout m_layout;
    std::map<std::string, expr::Value> m_values;
};

// Anything that is not a number counts as 0, an empty value included.
int entero(const expr::Value& v) {
    return v.isNumber() ? static_cast<int>(v.number().toInt64()) : 0;
}

// An empty working date falls back to the year of the computer's clock.
int anoDeTrabajo(core::Context& ctx) {
    const expr::Date d = ctx.session.workingDate();
    return d.isEmpty() ? QDate::currentDate().year() : d.year();
}

// The first showing writes every box, a stored 0 included (a box left
// empty would otherwise stand for it).
void showStored(core::ui::FieldBinding& b) {
    b.load(false);
    b.load(true);
}

core::ui::FieldBinding* binding(Ventana& d, core::Context& ctx, Valores& v) {
    auto* b = new core::ui::FieldBinding(v, ctx.dialogs, &d);
    // A callback rather than a fixed year, so the working date is read whenever the binding asks.
    // It holds ctx by reference, and ctx must therefore outlive the window.
    b->currentYear = [&ctx] { return anoDeTrabajo(ctx); };
    return b;
}

// ---- rounding ---------------------------------------------------------------

void redondeo(core::Context& ctx, QWidget* parent) {
    Redondeo logic(ctx);
    if (!logic.open()) return;
    Ventana d(parent, "frmredondeo", textos::kRedondeos);
    auto* grid = new QGridLayout(&d);
    auto combo = [&](const char* name, std::optional<int> v) {
        auto* c = new QComboBox(&d);
        c->setObjectName(QString::fromUtf8(name));
        // The list shows the text while the value travels as item data, so the order of the
        // options does not matter to what is stored.
        for (const auto& o : kOpcionesRedondeo) c->addItem(q(o.texto), o.valor);
        // findData gives -1 for a value that is not among the options, so an unknown value shows
        // an empty box, just as a missing one does.
        c->setCurrentIndex(v ? c->findData(*v) : -1);
        return c;
    };
    auto* general = combo("cmbgeneral", logic.general());
    auto* liquidacion = combo("cmbliquidacion", logic.liquidacion());
    grid->addWidget(new QLabel(QStringLiteral("Redondeo General"), &d), 0, 0);
    grid->addWidget(general, 0, 1);
    grid->addWidget(new QLabel(QString::fromUtf8("Redondeo para la liquidación"), &d), 1, 0);
    grid->addWidget(liquidacion, 1, 1);
    auto* aceptar = boton(&d, "Aceptar", "cmdaceptar");
    aceptar->setDefault(true);  // Enter in a list accepts
    auto* cancelar = boton(&d, "Cancelar", "cmdcancelar");
    grid->addWidget(aceptar, 2, 0);
    grid->addWidget(cancelar, 2, 1);
    // An empty box becomes nullopt, which keeps "nothing chosen" apart from an option whose value
    // is 0.
    auto choice = [](QComboBox* c) {
        return c->currentIndex() < 0 ? std::nullopt : std::optional<int>(c->currentData().toInt());
    };
    QObject::connect(aceptar, &QPushButton::clicked, &d, [&] {
        // The choices reach the logic only here, so "Cancelar" and Escape leave it as it was
        // opened. When aceptar() refuses, the window stays open with both choices in place.
        logic.setGeneral(choice(general));
        logic.setLiquidacion(choice(liquidacion));
        if (logic.aceptar()) d.accept();
    });
    QObject::connect(cancelar, &QPushButton::clicked, &d, &QDialog::reject);
    general->setFocus();
    d.exec();
}

// ---- day counts -------------------------------------------------------------

void calculoDias(core::Context& ctx, QWidget* parent) {
    CalculoDias logic(ctx);
    if (!logic.open()) return;
    Ventana d(parent, "frmcinmo", textos::kCalculoDias);
    Valores v({{"FECHALIQ", 'N', 1, 0}, {"LIQINTERES", 'N', 1, 0}});
    v.put("fechaliq", logic.fechaliq());
    v.put("liqinteres", logic.liqinteres());
    // There are only two fields, so whatever is not FECHALIQ is taken as LIQINTERES; a third field
    // would need a test of its own.
    v.onSet = [&](const std::string& f, const expr::Value& x) {
        return f == "FECHALIQ" ? logic.setFechaliq(entero(x)) : logic.setLiqinteres(entero(x));
    };
    auto* b = binding(d, ctx, v);
    auto* lay = new QVBoxLayout(&d);
    // An out parameter of b->options, used for both groups: each frame must be in the layout
    // before the next call replaces the pointer.
    QWidget* frame = nullptr;
    lay->addWidget(new QLabel(QString::fromUtf8("Calcular días con Respecto a la :"), &d));
    b->options(&d, "fechaliq",
               {QString::fromUtf8("Fecha de Emisión"), QString::fromUtf8("Fecha de Vencimiento ")},
               &frame);
    lay->addWidget(frame);
    lay->addWidget(new QLabel(QString::fromUtf8("Calcular intereses por :"), &d));
    b->options(&d, "liqinteres", {QString::fromUtf8("Días"), QStringLiteral("Meses")}, &frame);
    lay->addWidget(frame);
    auto* aceptar = boton(&d, "Aceptar", "cmdaceptar");
    lay->addWidget(aceptar);
    QObject::connect(aceptar, &QPushButton::clicked, &d, [&] {
        if (logic.aceptar()) d.accept();
    });
    b->load(true);
    d.exec();
}

// ---- late filing ------------------------------------------------------------

void extemporaneidad(core::Context& ctx, QWidget* parent) {
    Extemporaneidad logic(ctx);
    // open() returns the starting values and cannot stop the screen. No onSet is installed here,
    // so edits stay in v until "Aceptar" collects them.
    const Extemporaneidad::Valores inicial = logic.open();
    Ventana d(parent, "frmsanex", textos::kExtemporaneidad);
    Valores v({{"FEC_EXTEMP", 'D', 8, 0}, {"LIQ_EXTEMP", 'N', 1, 0}, {"POR_EXTEMP", 'N', 6, 2}});
    v.put("fec_extemp", inicial.fecha);
    v.put("liq_extemp", inicial.forma);
    v.put("por_extemp", inicial.porcentaje);
    auto* b = binding(d, ctx, v);
    auto* grid = new QGridLayout(&d);
    grid->addWidget(new QLabel(QStringLiteral("Fecha para cobro:"), &d), 0, 0);
    grid->addWidget(b->line(&d, "fec_extemp"), 0, 1);
    grid->addWidget(new QLabel(QString::fromUtf8("Cobro de interés por:"), &d), 1, 0);
    QWidget* frame = nullptr;
    b->options(&d, "liq_extemp", {QString::fromUtf8("Días"), QStringLiteral("Meses")}, &frame);
    grid->addWidget(frame, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Porcentaje:"), &d), 2, 0);
    QLineEdit* porcentaje = b->line(&d, "por_extemp");
    grid->addWidget(porcentaje, 2, 1);
    auto* aceptar = boton(&d, "Aceptar", "cmdaceptar");
    grid->addWidget(aceptar, 3, 0, 1, 2);
    QObject::connect(aceptar, &QPushButton::clicked, &d, [&] {
        // Text still sitting in the focused box has to reach v before the values are read. If a
        // box is refused, the window stays open and nothing goes to the logic.
        if (!b->commit()) return;
        Extemporaneidad::Valores x;
        // A value that is not a date goes on as an empty date, and a percentage that is not a
        // number as a default Decimal.
        const expr::Value f = v.value("fec_extemp");
        x.fecha = f.isDate() ? f.date() : expr::Date{};
        x.forma = entero(v.value("liq_extemp"));
        const expr::Value p = v.value("por_extemp");
        x.porcentaje = p.isNumber() ? p.number() : expr::Decimal{};
        // When the logic refuses, the focus goes to the percentage box.
        if (logic.aceptar(x))
            d.accept();
        else
            core::ui::FieldBinding::focusLater(porcentaje);
    });
    showStored(*b);
    b->load(true);
    d.exec();
}

// ---- discount authorization -------------------------------------------------

void descuentos(core::Context& ctx, QWidget* parent) {
    Descuentos logic(ctx);
    if (!logic.open()) return;
    Ventana d(parent, "frmaudes", textos::kAutorizarDescuentos);
    Valores v({{"AUTODESC", 'N', 1, 0}, {"PORCENTA", 'N', 6, 2}, {"ANODSCTO", 'N', 4, 0}});
    // Copies the logic's three values into v with put(), so a refresh does not run onSet and come
    // back to the logic as an edit.
    auto mostrar = [&] {
        v.put("autodesc", logic.autoriza());
        v.put("porcenta", logic.porcentaje());
        v.put("anodscto", logic.ano());
    };
    mostrar();
    auto* b = binding(d, ctx, v);
    // Each edit goes to the logic at once, not on "Aceptar". The names are upper case because
    // Valores converts them before calling.
    v.onSet = [&](const std::string& f, const expr::Value& x) {
        if (f == "AUTODESC") return logic.setAutoriza(entero(x));
        if (f == "PORCENTA")
            return logic.setPorcentaje(x.isNumber() ? x.number() : expr::Decimal{});
        return logic.setAno(entero(x));
    };
    auto* grid = new QGridLayout(&d);
    grid->addWidget(new QLabel(QStringLiteral("Autorizar Descuentos :"), &d), 0, 0);
    QWidget* frame = nullptr;
    b->options(&d, "autodesc", {QString::fromUtf8("Si"), QStringLiteral("No")}, &frame);
    grid->addWidget(frame, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Porcentaje"), &d), 1, 0);
    QLineEdit* porcenta = b->line(&d, "porcenta");
    grid->addWidget(porcenta, 1, 1);
    grid->addWidget(new QLabel(QString::fromUtf8("Hasta el Año :"), &d), 2, 0);
    QLineEdit* ano = b->line(&d, "anodscto");
    grid->addWidget(ano, 2, 1);
    auto* aceptar = boton(&d, "Aceptar", "cmdaceptar");
    grid->addWidget(aceptar, 3, 0, 1, 2);
    // Changing the authorization may alter the other values in the logic, so all three are read
    // again before the boxes are redrawn, and cajasHabilitadas() decides whether the percentage
    // and the year can be edited.
    auto refrescar = [&] {
        mostrar();
        b->load(true);
        porcenta->setEnabled(logic.cajasHabilitadas());
        ano->setEnabled(logic.cajasHabilitadas());
    };
    b->onChanged = [&](const std::string& f) {
        // Compared in lower case, as the name was given to b->options, unlike the upper-case names
        // that onSet receives.
        if (f == "autodesc") refrescar();
    };
    // "Aceptar" and Escape both run this. Only a box that cannot be committed keeps the window
    // open; the result of aceptar() is not looked at.
    auto cerrar = [&] {
        if (!b->commit()) return;
        logic.aceptar();
        d.accept();  // closes in every case, a refusal included
    };
    QObject::connect(aceptar, &QPushButton::clicked, &d, cerrar);
    d.onEscape = cerrar;
    showStored(*b);
    // Runs after the first showing so that the two boxes also start out enabled or disabled as the
    // logic says.
    refrescar();
    d.exec();
}

// ---- liquidation type (modeless) --------------------------------------------

void tipoLiquidacion(core::Context& ctx, QWidget* parent) {
    // Shared ownership, because this function returns right after show() while the window goes on
    // using the logic and the values.
    auto logic = std::make_shared<TipoLiquidacion>(ctx);
    if (!logic->open()) return;
    // The list passes itself as the parent, so destroying the list also destroys this window if it
    // is still open.
    auto* d = new Ventana(parent, "frmtipoliqui", textos::kTipoLiquidacion);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->onEscape = [] {};  // this screen does not close on Escape
    auto v = std::make_shared<Valores>(storage::Layout{{"TIPOLIQI", 'N', 1, 0}});
    // From here on the window owns both objects, and the bare pointers in the callbacks below
    // depend on it.
    d->keep = {logic, v};
    v->put("tipoliqi", logic->tipo());
    v->onSet = [l = logic.get()](const std::string&, const expr::Value& x) {
        return l->setTipo(entero(x));
    };
    auto* b = binding(*d, ctx, *v);
    auto* lay = new QVBoxLayout(d);
    QWidget* frame = nullptr;
    b->options(d, "tipoliqi", {QStringLiteral("Anual"), QStringLiteral("Bimestral")}, &frame);
    lay->addWidget(frame);
    auto* aceptar = boton(d, "Aceptar", "cmdaceptar");
    lay->addWidget(aceptar);
    QObject::connect(aceptar, &QPushButton::clicked, d, [d, l = logic.get()] {
        if (l->aceptar()) d->close();
    });
    b->load(true);
    // show() does not block: the caller goes on at once, and WA_DeleteOnClose frees the window
    // when it is closed.
    d->show();
}

// ---- minimum daily wage -----------------------------------------------------

void sdmlv(core::Context& ctx, QWidget* parent) {
    Sdmlv logic(ctx);
    if (!logic.open()) return;
    Ventana d(parent, "frmsdmlv", textos::kSdmlv);
    Valores v({{"SDMLV", 'N', 8, 2}});
    v.put("sdmlv", logic.valor());
    // The only way the value reaches the logic: "Aceptar" just commits the box, and the commit
    // stores through this callback. An empty or non-numeric box arrives as a default Decimal.
    v.onSet = [&](const std::string&, const expr::Value& x) {
        return logic.setValor(x.isNumber() ? x.number() : expr::Decimal{});
    };
    auto* b = binding(d, ctx, v);
    auto* grid = new QGridLayout(&d);
    grid->addWidget(new QLabel(QStringLiteral("Valor del S.D.M.L.V."), &d), 0, 0);
    QLineEdit* box = b->line(&d, "sdmlv", {true, false});
    grid->addWidget(box, 0, 1);
    auto* aceptar = boton(&d, "Aceptar", "cmdaceptar");
    grid->addWidget(aceptar, 1, 0, 1, 2);
    auto cerrar = [&] {
        if (b->commit()) d.accept();
    };
    QObject::connect(aceptar, &QPushButton::clicked, &d, cerrar);
    // Escape commits just like "Aceptar" on this screen, so it is not a way to discard what was
    // typed.
    d.onEscape = cerrar;
    showStored(*b);
    b->load(true);
    box->setFocus();
    d.exec();
}

// ---- due dates --------------------------------------------------------------

QDate aQDate(const expr::Date& d) {
    return d.isEmpty() ? QDate() : QDate(d.year(), d.month(), d.day());
}

// fromYmd gives nothing for a date that does not exist, so a null QDate turns back into an empty
// date.
expr::Date deQDate(const QDate& d) {
    return expr::Date::fromYmd(d.year(), d.month(), d.day()).value_or(expr::Date{});
}

void fechasVencimiento(core::Context& ctx, QWidget* parent) {
    FechasVencimiento logic(ctx);
    if (!logic.open()) return;
    Ventana d(parent, "frmfecven", textos::kFechasVencimiento);
    auto* lay = new QHBoxLayout(&d);
    auto* grid = new QTableWidget(static_cast<int>(logic.filas().size()), 2, &d);
    grid->setObjectName("grdfechas");
    grid->setHorizontalHeaderLabels(
        {QStringLiteral("No. Cuota"), QStringLiteral("Fecha de Vencimiento")});
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::DoubleClicked);
    auto* calendario = new QCalendarWidget(&d);
    calendario->setObjectName("calendario");
    auto* salir = boton(&d, "Salir", "cmdsalir");
    auto* side = new QVBoxLayout;
    side->addWidget(calendario);
    side->addWidget(salir);
    lay->addWidget(grid, 1);
    lay->addLayout(side);

    // True while the program itself fills cells or moves the calendar. Putting an item in the
    // table also emits itemChanged, and without this flag each refresh would be taken for typing.
    bool syncing = false;
    auto mostrarFila = [&](int r) {
        const auto& f = logic.filas()[static_cast<size_t>(r)];
        syncing = true;
        auto* cuota = new QTableWidgetItem(QString::number(f.cuota));
        // The flags leave out ItemIsEditable, so the instalment number can be selected but not
        // changed.
        cuota->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        grid->setItem(r, 0, cuota);
        // setItem deletes the item it replaces, so a pointer to the old cell must not be used
        // after mostrarFila.
        grid->setItem(r, 1, new QTableWidgetItem(f.vence.isEmpty() ? QString() : q(f.vence.dmy())));
        syncing = false;
    };
    auto mostrarCalendario = [&] {
        syncing = true;
        calendario->setSelectedDate(aQDate(logic.calendario()));
        syncing = false;
    };
    for (int r = 0; r < grid->rowCount(); ++r) mostrarFila(r);
    QObject::connect(grid, &QTableWidget::itemChanged, &d, [&](QTableWidgetItem* it) {
        if (syncing || it->column() != 1) return;
        // The row is copied now because mostrarFila, on both paths below, replaces the item that
        // `it` points to.
        const int r = it->row();
        const core::ui::Parsed p = core::ui::parseDate(fromQ(it->text()), anoDeTrabajo(ctx));
        if (!p.value) {
            ctx.dialogs.stop(p.error);
            // The rejected text is replaced by the stored date first. Editing starts again from a
            // zero timer, because the cell editor that delivered the text is still closing at this
            // point; the QPointer covers a grid destroyed before the timer fires.
            mostrarFila(r);
            QPointer<QTableWidget> g(grid);
            QTimer::singleShot(0, grid, [g, r] {
                if (!g) return;
                g->setCurrentCell(r, 1);
                g->setFocus();
                g->editItem(g->item(r, 1));
            });
            return;
        }
        // The row is redrawn from the logic, so the cell shows the stored date in its standard
        // form and not the text as typed. The calendar then follows.
        logic.setFecha(r, p.value->date());
        mostrarFila(r);
        mostrarCalendario();
    });
    // Moving to another row makes it the logic's current one, and the calendar shows that row's
    // date. A negative row means that no cell is current.
    QObject::connect(grid, &QTableWidget::currentCellChanged, &d, [&](int r, int, int, int) {
        if (r < 0) return;
        logic.setActual(r);
        mostrarCalendario();
    });
    // A day chosen in the calendar goes to the logic's current row, and the cell is redrawn only
    // if the logic took it. It serves both a click and an activated day.
    auto elegir = [&](const QDate& day) {
        if (syncing || !logic.actual()) return;
        if (logic.elegirDia(deQDate(day))) mostrarFila(*logic.actual());
    };
    QObject::connect(calendario, &QCalendarWidget::clicked, &d, elegir);
    QObject::connect(calendario, &QCalendarWidget::activated, &d, elegir);
    // Dates have gone to the logic one by one as they were entered, so there is nothing left to
    // collect on leaving.
    QObject::connect(salir, &QPushButton::clicked, &d, &QDialog::accept);
    mostrarCalendario();
    // Comes after the handlers are connected, so that selecting the first row also makes it the
    // current one in the logic.
    if (grid->rowCount() > 0) grid->setCurrentCell(0, 1);
    grid->setFocus();
    d.resize(640, 380);
    d.exec();
}

// ---- number series ----------------------------------------------------------

void consecutivos(core::Context& ctx, QWidget* parent) {
    Consecutivos logic(ctx);
    if (!logic.open()) return;
    Ventana d(parent, "frmconse", textos::kConsecutivos);
    auto* grid = new QGridLayout(&d);
    const char* names[] = {"txtnumfc", "txtnumnc", "txtnumin"};
    QLineEdit* boxes[3];
    Consecutivos::Numeros shown = logic.numeros();
    for (int i = 0; i < 3; ++i) {
        // The position i selects the Campo value, the label, the object name and the box alike, so
        // the four must keep the same order.
        const auto c = static_cast<Consecutivos::Campo>(i);
        grid->addWidget(new QLabel(q(Consecutivos::kEtiquetas[static_cast<size_t>(i)]), &d), i, 0);
        boxes[i] = new QLineEdit(q(shown[c]), &d);
        boxes[i]->setObjectName(QString::fromUtf8(names[i]));
        // Eight characters, the length of the sample "IC000000" whose width sets the minimum size
        // of the box.
        boxes[i]->setMaxLength(8);
        boxes[i]->setMinimumWidth(
            boxes[i]->fontMetrics().horizontalAdvance(QStringLiteral("IC000000")) + 24);
        QObject::connect(boxes[i], &QLineEdit::textEdited, boxes[i],
                         [box = boxes[i]](const QString& t) {
                             // setText moves the cursor to the end, so its position is put back.
                             // Typing "a" between the digits of "12" gives "1a2" with the cursor
                             // at 2; the box then shows "1A2" and the cursor is at 2 again.
                             // setText does not emit textEdited, so this does not call itself.
                             if (t != t.toUpper()) {
                                 const int pos = box->cursorPosition();
                                 box->setText(t.toUpper());
                                 box->setCursorPosition(pos);
                             }
                         });
        grid->addWidget(boxes[i], i, 1);
    }
    auto* salir = boton(&d, "Salir", "cmdsalir");
    grid->addWidget(salir, 3, 0, 1, 2);
    // The numbers are handed over only here; Escape and the title bar close the window without
    // storing them. All three boxes go in one call.
    QObject::connect(salir, &QPushButton::clicked, &d, [&] {
        Consecutivos::Numeros v{fromQ(boxes[0]->text()), fromQ(boxes[1]->text()),
                                fromQ(boxes[2]->text())};
        if (logic.salir(v)) {
            d.accept();
            return;
        }
        // The focus goes to the box the logic names as refused, or to the first one when it names
        // none.
        core::ui::FieldBinding::focusLater(
            boxes[logic.campoRechazado().value_or(Consecutivos::Factura)]);
    });
    boxes[0]->setFocus();
    d.exec();
}

// ---- deposit entities -------------------------------------------------------

// The account lookup over the chart; a folder without the chart says so.
void abrirCuentas(core::Context& ctx, core::lookups::Targets& targets, QWidget* parent) {
    // Nothing is returned from here: the lookup works on the same targets object the caller's
    // logic was built with. Callers prepare their logic before the call and read it again
    // afterwards.
    core::ui::AccountLookupForm lookup(ctx.session, ctx.dialogs, targets, ctx.session.dataFolder(),
                                       parent);
    // The status is tested before exec(), so a chart that could not be opened gives a message
    // instead of an empty list.
    if (!lookup.status()) {
        ctx.dialogs.stop(textos::errorTabla(core::lookups::charts::kQxmae, lookup.status()));
        return;
    }
    lookup.exec();
}

// The "Tipo" cell: a list of the three kinds.
class TipoDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex&) const override {
        auto* c = new QComboBox(parent);
        for (auto t : kTiposEntidad) c->addItem(q(t));
        return c;
    }
    void setEditorData(QWidget* e, const QModelIndex& i) const override {
        auto* c = static_cast<QComboBox*>(e);
        // A text that is not among the kinds gives -1 and is raised to 0, so the editor starts on
        // the first kind.
        c->setCurrentIndex(std::max(0, c->findText(i.data().toString())));
    }
    void setModelData(QWidget* e, QAbstractItemModel* m, const QModelIndex& i) const override {
        // Writing to the model emits itemChanged, which is how the choice gets to
        // BancosForm::editado and from there to the logic.
        m->setData(i, static_cast<QComboBox*>(e)->currentText());
    }
};

class BancosForm : public Ventana {
public:
    BancosForm(core::Context& ctx, core::lookups::Targets& targets, QWidget* parent)
        : Ventana(parent, "frmebade", textos::kBancos),
          m_ctx(ctx),
          m_targets(targets),
          m_logic(ctx, targets) {}

    // Must succeed before exec(). The grid and its connections are made only after the logic has
    // opened, and a false result leaves an empty window to be discarded.
    bool load() {
        if (!m_logic.open()) return false;
        auto* lay = new QVBoxLayout(this);
        m_grid = new QTableWidget(0, 5, this);
        m_grid->setObjectName("Gridtabla1");
        m_grid->setHorizontalHeaderLabels({QStringLiteral("Tipo"), QString::fromUtf8("Código"),
                                           QStringLiteral("Nombre"), QStringLiteral("Cuenta"),
                                           QStringLiteral("Recibo")});
        m_grid->verticalHeader()->hide();
        m_grid->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
        m_grid->setColumnWidth(1, 140);
        m_grid->setColumnWidth(3, 160);
        m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
        m_grid->setItemDelegateForColumn(0, new TipoDelegate(m_grid));
        // Lets eventFilter below see F4 before the table does.
        m_grid->installEventFilter(this);
        lay->addWidget(m_grid);
        auto* bar = new QHBoxLayout;
        auto add = [&](const char* text, const char* name, auto fn) {
            auto* b = boton(this, text, name);
            bar->addWidget(b);
            connect(b, &QPushButton::clicked, this, fn);
        };
        add("Primero", "cmdprimero", [this] { mover([this] { m_logic.primero(); }); });
        add("Anterior", "cmdanterior", [this] { mover([this] { m_logic.anterior(); }); });
        add("Siguiente", "cmdsiguiente", [this] { mover([this] { m_logic.siguiente(); }); });
        add("Ultimo", "cmdultimo", [this] { mover([this] { m_logic.ultimo(); }); });
        // The new row is drawn first, then the focus goes to its code cell without opening an
        // editor. If the logic refuses, nothing is redrawn.
        add("Nuevo", "cmdnuevo", [this] {
            if (!m_logic.nuevo()) return;
            mostrar();
            enfocar(1, false);
        });
        add("Eliminar", "cmdeliminar", [this] {
            if (!m_logic.eliminar()) return;
            mostrar();
        });
        // Closing is enough here, because each cell has gone to the logic as it was edited.
        add("Guardar\\Salir", "cmdsalir", [this] { accept(); });
        lay->addLayout(bar);
        connect(m_grid, &QTableWidget::itemChanged, this,
                [this](QTableWidgetItem* it) { editado(it); });
        connect(m_grid, &QTableWidget::currentCellChanged, this, [this](int r, int c, int, int) {
            // While mostrar() rebuilds the table, the current cell moves without the user; those
            // moves must not change the logic's row or count as entering a code.
            if (m_syncing || r < 0) return;
            m_logic.setActual(r);
            // Entering the code column is announced to the logic; editado() calls its counterpart
            // salirCodigo when the code changes.
            if (c == 1) m_logic.entrarCodigo();
        });
        mostrar();
        resize(760, 360);
        return true;
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == m_grid && e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            // F4 searches only from the code column and only when the logic has a current row.
            // Elsewhere the key goes on to the table.
            if (k->key() == Qt::Key_F4 && m_grid->currentColumn() == 1 && m_logic.actual()) {
                buscar();
                return true;
            }
        }
        return Ventana::eventFilter(o, e);
    }

private:
    // The move changes only the logic; mostrar() then brings the selection in the table to the new
    // row.
    void mover(const std::function<void()>& f) {
        f();
        mostrar();
    }

    // Rebuilds the whole table from the logic and puts the selection on its current row. Existing
    // items are deleted on the way, so no item pointer stays valid across this call.
    void mostrar() {
        m_syncing = true;
        const auto& filas = m_logic.filas();
        m_grid->setRowCount(static_cast<int>(filas.size()));
        for (int r = 0; r < static_cast<int>(filas.size()); ++r) {
            const auto& f = filas[static_cast<size_t>(r)];
            m_grid->setItem(r, 0, new QTableWidgetItem(q(f.tipo)));
            m_grid->setItem(r, 1, new QTableWidgetItem(q(f.codigo)));
            m_grid->setItem(r, 2, new QTableWidgetItem(q(f.nombre)));
            m_grid->setItem(r, 3, new QTableWidgetItem(q(f.cuenta)));
            auto* recibo = new QTableWidgetItem;
            // Checkable but not editable, so the receipt cell is a tick box without text.
            recibo->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            recibo->setCheckState(f.recibo ? Qt::Checked : Qt::Unchecked);
            m_grid->setItem(r, 4, recibo);
        }
        if (m_logic.actual()) {
            // The column is kept, so a move up or down stays in the same column. A table without a
            // current cell reports -1, which becomes column 0.
            const int c = std::max(0, m_grid->currentColumn());
            m_grid->setCurrentCell(*m_logic.actual(), c);
        }
        m_syncing = false;
    }

    // Moves the focus from a zero timer, once the event being handled and any closing cell editor
    // are done. The row is fixed now, while the QPointer guards against the grid being gone by
    // then. With edit set, the cell also opens for typing.
    void enfocar(int column, bool edit) {
        if (!m_logic.actual()) return;
        const int r = *m_logic.actual();
        QPointer<QTableWidget> g(m_grid);
        QTimer::singleShot(0, m_grid, [g, r, column, edit] {
            if (!g) return;
            g->setCurrentCell(r, column);
            g->setFocus();
            if (edit) g->editItem(g->item(r, column));
        });
    }

    // Sends one changed cell to the logic, then redraws everything from it, so a refused value
    // gives way to the stored one. The row is made current first because the setters take no row
    // number.
    void editado(QTableWidgetItem* it) {
        if (m_syncing) return;
        m_logic.setActual(it->row());
        const std::string text = fromQ(it->text());
        bool ok = true;
        switch (it->column()) {
            case 0:
                ok = m_logic.setTipo(text);
                break;
            case 1:
                ok = m_logic.salirCodigo(text);
                break;
            case 2:
                ok = m_logic.setNombre(text);
                break;
            case 3:
                ok = m_logic.setCuenta(text);
                break;
            case 4:
                // The receipt column carries its value in the check state; its text is not used.
                ok = m_logic.setRecibo(it->checkState() == Qt::Checked);
                break;
        }
        // Read before mostrar(), which deletes the item `it` points to.
        const int column = it->column();
        mostrar();
        // A refused code: the cell shows the stored one and is edited again.
        if (!ok) enfocar(column, column == 1);
    }

    // The order matters: the row is made current, the search is prepared, and only then does the
    // lookup run. finBusqueda() follows in every case, also when the lookup could not be opened,
    // so a prepared search is always ended.
    void buscar() {
        m_logic.setActual(m_grid->currentRow());
        m_logic.prepararBusqueda();
        abrirCuentas(m_ctx, m_targets, this);
        m_logic.finBusqueda();
        mostrar();
        enfocar(1, false);
    }

    core::Context& m_ctx;
    core::lookups::Targets& m_targets;
    Bancos m_logic;
    QTableWidget* m_grid = nullptr;
    // Set while mostrar() fills the table; editado() and the current-cell handler do nothing
    // during that time.
    bool m_syncing = false;
};

void bancos(core::Context& ctx, core::lookups::Targets& targets, QWidget* parent) {
    BancosForm d(ctx, targets, parent);
    if (!d.load()) return;
    d.exec();
}

// ---- prescription and annulment accounts ------------------------------------

// Calls `f4` on F4 in a box.
class TeclaF4 : public QObject {
public:
    // The parent only owns the object. The filter starts working when the caller passes it to
    // installEventFilter on the box.
    TeclaF4(QObject* parent, std::function<void()> f4) : QObject(parent), m_f4(std::move(f4)) {}

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F4) {
            m_f4();
            return true;
        }
        return QObject::eventFilter(o, e);
    }

private:
    std::function<void()> m_f4;
};

void cuentaCastigo(core::Context& ctx, core::lookups::Targets& targets, QWidget* parent) {
    CuentaCastigo logic(ctx, targets);
    if (!logic.open()) return;
    // The title comes from the logic because this function serves two entries of the list.
    Ventana d(parent, "frmprescri", logic.caption());
    auto* grid = new QGridLayout(&d);
    grid->addWidget(new QLabel(q(CuentaCastigo::kEtiqueta), &d), 0, 0, 1, 2);
    auto* box = new QLineEdit(q(logic.texto()), &d);
    box->setObjectName("Text1");
    grid->addWidget(box, 1, 0, 1, 2);
    box->installEventFilter(new TeclaF4(box, [&] {
        // The logic gets the typed text before the search is prepared, since the box is
        // overwritten with the logic's text afterwards. If the lookup changes nothing, the user's
        // own text therefore comes back.
        logic.setTexto(fromQ(box->text()));
        logic.prepararBusqueda();
        abrirCuentas(ctx, targets, &d);
        box->setText(q(logic.texto()));
        box->setFocus();
    }));
    auto* aceptar = boton(&d, "Aceptar", "cmdaceptar");
    auto* cancelar = boton(&d, "Cancelar", "cmdcancelar");
    grid->addWidget(aceptar, 2, 0);
    grid->addWidget(cancelar, 2, 1);
    QObject::connect(aceptar, &QPushButton::clicked, &d, [&] {
        // The text is handed over again here, because typing in the box does not reach the logic
        // by itself. A refusal keeps the window open with the focus in the box.
        logic.setTexto(fromQ(box->text()));
        if (logic.aceptar())
            d.accept();
        else
            core::ui::FieldBinding::focusLater(box);
    });
    QObject::connect(cancelar, &QPushButton::clicked, &d, &QDialog::reject);
    box->setFocus();
    d.exec();
}

// ---- once-only concepts (modeless) ------------------------------------------

void conceptosUnaVez(core::Context& ctx, QWidget* parent) {
    auto logic = std::make_shared<ConceptosUnaVez>(ctx);
    auto* d = new Ventana(parent, "frmconceptos", textos::kConceptos);
    d->setAttribute(Qt::WA_DeleteOnClose);
    // The function returns while the window is open, so the window takes over the logic; "Aceptar"
    // uses a bare pointer to it.
    d->keep = {logic};
    auto* lay = new QVBoxLayout(d);
    lay->addWidget(new QLabel(q(ConceptosUnaVez::kEtiqueta), d));
    // open() returns the text to start with, so this screen appears without a test for failure.
    auto* box = new QLineEdit(q(logic->open()), d);
    box->setObjectName("Text1");
    lay->addWidget(box);
    QObject::connect(box, &QLineEdit::textEdited, box, [box](const QString& t) {
        if (t != t.toUpper()) {
            const int pos = box->cursorPosition();
            box->setText(t.toUpper());
            box->setCursorPosition(pos);
        }
    });
    // Copied when the window opens, so F4 keeps reading from this folder as long as the window
    // exists.
    const std::filesystem::path folder = ctx.session.dataFolder();
    box->installEventFilter(new TeclaF4(box, [d, box, folder, &ctx] {
        // The concepts are read again at each F4, so the list shows the table as it is now. A
        // failed read gives a message and leaves the box alone.
        auto rows = core::lookups::readConcepts(folder);
        if (!rows) {
            ctx.dialogs.stop(textos::errorTabla("ICCONCEP", rows.status()));
            return;
        }
        // The picker's callbacks refer to this copy, which has to live until exec() below returns.
        const auto list = *rows;
        core::ui::LookupWindow picker(
            q(textos::kConceptos),
            {q(core::lookups::ConceptLookup::kHeaderCodigo),
             q(core::lookups::ConceptLookup::kHeaderDescripcion)},
            [&list] { return static_cast<int>(list.size()); },
            [&list](int r, int c) {
                const auto& x = list[static_cast<size_t>(r)];
                return q(c == 0 ? x.codcon : x.descripcio);
            },
            0, false, d);
        picker.setObjectName("frmconceptos_lista");
        picker.refresh(list.empty() ? std::nullopt : std::optional<int>(0));
        picker.grid()->onEnter = [&] {
            // agregar takes the box's whole text and the chosen code and returns the new text, so
            // the box is replaced and not appended to here. Without a valid row, as in an empty
            // list, the picker closes and the text stays.
            const QModelIndex i = picker.grid()->currentIndex();
            if (i.isValid())
                box->setText(q(ConceptosUnaVez::agregar(
                    fromQ(box->text()), list[static_cast<size_t>(i.row())].codcon)));
            picker.accept();
        };
        picker.exec();
        box->setFocus();
    }));
    auto* buttons = new QHBoxLayout;
    auto* aceptar = boton(d, "Aceptar", "cmdaceptar");
    auto* cancelar = boton(d, "Cancelar", "cmdcancelar");
    buttons->addWidget(aceptar);
    buttons->addWidget(cancelar);
    lay->addLayout(buttons);
    // close() also deletes the window, but Qt does so later from the event loop, so d and the
    // logic are still valid while this handler finishes.
    QObject::connect(aceptar, &QPushButton::clicked, d, [d, box, l = logic.get()] {
        if (l->aceptar(fromQ(box->text())))
            d->close();
        else
            core::ui::FieldBinding::focusLater(box);
    });
    QObject::connect(cancelar, &QPushButton::clicked, d, &QWidget::close);
    d->resize(480, 120);
    d->show();
    box->setFocus();
}

// ---- auxiliary field definitions --------------------------------------------

// Runs `check` when the user leaves a box (not when a message or another
// window takes the focus); a refusal brings the focus back.
class AlSalir : public QObject {
public:
    AlSalir(QWidget* box, std::function<bool()> check)
        : QObject(box), m_box(box), m_check(std::move(check)) {
        box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        // m_busy blocks a nested run: the check may show a message, and that can move the focus
        // again before the check has returned.
        if (o == m_box && e->type() == QEvent::FocusOut && !m_busy) {
            const Qt::FocusReason why = static_cast<QFocusEvent*>(e)->reason();
            if (why != Qt::ActiveWindowFocusReason && why != Qt::PopupFocusReason) {
                m_busy = true;
                // The focus is still on its way to another widget at this moment, so bringing it
                // back has to wait until the event is over.
                if (!m_check()) core::ui::FieldBinding::focusLater(m_box);
                m_busy = false;
            }
        }
        return QObject::eventFilter(o, e);
    }

private:
    QWidget* m_box;
    std::function<bool()> m_check;
    bool m_busy = false;
};

void camposAuxiliares(core::Context& ctx, QWidget* parent) {
    CamposAuxiliares logic(ctx);
    registry::CamposAux campos = logic.open();
    Ventana d(parent, "auxiliares", textos::kCamposAuxiliares);
    auto* grid = new QGridLayout(&d);
    grid->addWidget(new QLabel(QString::fromUtf8("Tamaño"), &d), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Concepto para F4"), &d), 0, 3);
    std::array<QLineEdit*, registry::kCamposAux> captions{};
    std::array<QSpinBox*, registry::kCamposAux> widths{};
    std::array<QLineEdit*, registry::kCamposAux> suffixes{};
    for (int n = 1; n <= registry::kCamposAux; ++n) {
        // Fields count from 1 and arrays from 0: field 3 uses index 2, is named "txtcaption3" and
        // sits in grid row 3, below the headings in row 0.
        const size_t i = static_cast<size_t>(n - 1);
        grid->addWidget(new QLabel(QStringLiteral("Auxiliar %1").arg(n), &d), n, 0);
        captions[i] = new QLineEdit(q(campos[i].caption), &d);
        captions[i]->setObjectName(QStringLiteral("txtcaption%1").arg(n));
        widths[i] = new QSpinBox(&d);
        widths[i]->setObjectName(QStringLiteral("spnancho%1").arg(n));
        widths[i]->setRange(0, CamposAuxiliares::kAnchoMaximo);
        widths[i]->setValue(campos[i].width);
        suffixes[i] = new QLineEdit(q(campos[i].suffix), &d);
        suffixes[i]->setObjectName(QStringLiteral("txtsufijo%1").arg(n));
        grid->addWidget(captions[i], n, 1);
        grid->addWidget(widths[i], n, 2);
        grid->addWidget(suffixes[i], n, 3);
        // The box pointer is captured by value because i changes with each turn of the loop, while
        // logic lives until exec() has returned. Widths and suffixes are checked on leaving;
        // captions are not checked until "Aceptar".
        new AlSalir(widths[i], [&logic, w = widths[i]] { return logic.salirAncho(w->value()); });
        new AlSalir(suffixes[i],
                    [&logic, s = suffixes[i]] { return logic.salirSufijo(fromQ(s->text())); });
    }
    auto* aceptar = boton(&d, "Aceptar", "cmdaceptar");
    auto* cancelar = boton(&d, "Cancelar", "cmdcancelar");
    grid->addWidget(aceptar, registry::kCamposAux + 1, 1);
    grid->addWidget(cancelar, registry::kCamposAux + 1, 2);
    QObject::connect(aceptar, &QPushButton::clicked, &d, [&] {
        // All fields are collected and judged in one call, in the order caption, width, suffix
        // that the braces rely on.
        registry::CamposAux v;
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = {fromQ(captions[i]->text()), widths[i]->value(), fromQ(suffixes[i]->text())};
        if (logic.aceptar(v)) {
            d.accept();
            return;
        }
        // campo counts from 1, so a refusal of field 2 with ancho set puts the focus on widths[1],
        // and without it on suffixes[1]. If the logic names no field, the window just stays open.
        if (auto r = logic.rechazado()) {
            const size_t i = static_cast<size_t>(r->campo - 1);
            // The cast gives both branches the type QWidget*; a spin box and a line edit pointer
            // have no common type of their own.
            core::ui::FieldBinding::focusLater(r->ancho ? static_cast<QWidget*>(widths[i])
                                                        : suffixes[i]);
        }
    });
    QObject::connect(cancelar, &QPushButton::clicked, &d, &QDialog::reject);
    captions[0]->setFocus();
    d.exec();
}

}  // namespace

void abrirPantalla(core::Context& ctx, core::lookups::Targets& targets, Pantalla p,
                   QWidget* parent) {
    // There is no default branch, so a compiler that checks enum switches can point out a new
    // Pantalla value without a case.
    switch (p) {
        case Pantalla::Redondeo:
            redondeo(ctx, parent);
            break;
        case Pantalla::FechasVencimiento:
            fechasVencimiento(ctx, parent);
            break;
        case Pantalla::Consecutivos:
            consecutivos(ctx, parent);
            break;
        case Pantalla::Bancos:
            bancos(ctx, targets, parent);
            break;
        case Pantalla::CalculoDias:
            calculoDias(ctx, parent);
            break;
        case Pantalla::Descuentos:
            descuentos(ctx, parent);
            break;
        // Both entries open the same window, and CuentaCastigo supplies the caption.
        case Pantalla::Prescripcion:
        case Pantalla::Anulacion:
            cuentaCastigo(ctx, targets, parent);
            break;
        case Pantalla::Extemporaneidad:
            extemporaneidad(ctx, parent);
            break;
        case Pantalla::CamposAuxiliares:
            camposAuxiliares(ctx, parent);
            break;
        case Pantalla::ConceptosUnaVez:
            conceptosUnaVez(ctx, parent);
            break;
        case Pantalla::TipoLiquidacion:
            tipoLiquidacion(ctx, parent);
            break;
        case Pantalla::Sdmlv:
            sdmlv(ctx, parent);
            break;
        // These values open no window from this function.
        case Pantalla::Ninguna:
        case Pantalla::Recibo:
        case Pantalla::PazSalvo:
            break;
    }
}

// ---- the list ---------------------------------------------------------------

ParametrosForm::ParametrosForm(core::Context& ctx, core::lookups::Targets& targets, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_ctx(ctx),
      m_targets(targets),
      m_logic(ctx, this) {
    setObjectName("frmparam");
    setWindowTitle(q(textos::kParametrizacionGeneral));
    setModal(true);
}

ParametrosForm::~ParametrosForm() = default;

// Must succeed before exec(): it opens the logic and builds the grid, whose size is taken from the
// rows just read.
bool ParametrosForm::load() {
    if (!m_logic.open()) return false;
    auto* lay = new QVBoxLayout(this);
    m_grid = new QTableWidget(static_cast<int>(m_logic.filas().size()), 1, this);
    m_grid->setObjectName("grid1");
    m_grid->setHorizontalHeaderLabels({q(textos::kSeleccioneParametro)});
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->verticalHeader()->hide();
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // The table row is the index into filas() and is what elegir() receives, so the table must not
    // be sorted or filtered by itself.
    for (int r = 0; r < m_grid->rowCount(); ++r)
        m_grid->setItem(
            r, 0, new QTableWidgetItem(q(m_logic.filas()[static_cast<size_t>(r)].descripcio)));
    lay->addWidget(m_grid);
    auto elegir = [this] {
        // currentRow() is -1 when nothing is selected, and the logic must not get that as an
        // index.
        if (m_grid->currentRow() >= 0) m_logic.elegir(m_grid->currentRow());
    };
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, elegir);
    connect(m_grid, &QTableWidget::activated, this, elegir);
    if (m_grid->rowCount() > 0) m_grid->setCurrentCell(0, 0);
    m_grid->setFocus();
    resize(460, 480);
    return true;
}

void ParametrosForm::abrir(Pantalla p) {
    abrirPantalla(m_ctx, m_targets, p, this);
    // Back on the list after a modal screen, the keyboard goes on where it
    // was; a modeless one keeps the focus.
    const bool modeless = p == Pantalla::TipoLiquidacion || p == Pantalla::ConceptosUnaVez;
    // A list that is no longer visible is not brought back to the front.
    if (isVisible() && !modeless) {
        activateWindow();
        core::ui::FieldBinding::focusLater(m_grid);
    }
}

// QDialog brings accept(), reject() and the title bar's close button through done(), so this one
// place tells the logic that the list is closing, before the window goes.
void ParametrosForm::done(int r) {
    m_logic.cerrar();
    QDialog::done(r);
}

void registerParametrosModules(core::Dispatcher& dispatcher) {
    // A context without the program's targets (a test harness) gets targets
    // of its own.
    auto own = std::make_shared<core::lookups::Targets>();
    // The lambda holds a share of own, which keeps those targets alive as long as the module stays
    // registered.
    dispatcher.registerModule("KEL13", [own](core::Context& ctx) {
        core::lookups::Targets& targets = ctx.targets ? *ctx.targets : *own;
        ParametrosForm form(ctx, targets, QApplication::activeWindow());
        if (!form.load()) return;
        form.exec();
    });
}

}  // namespace catalog::ui
