/*
 * Builds the register's modal screen and keeps it in step with the Fichas logic. load() must
 * succeed before the screen is used: it opens the tables, then creates the field binding, the bar
 * and the four pages in that order. Typed values go through the binding and Source into the logic,
 * and refresh() copies the logic's state back and sets what is enabled. The pickers run modally
 * between a call that asks the logic and a refresh(). eventFilter() adds the focus and key rules
 * of single boxes.
 */
#include "registry/ui/fichas_form.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/engine_messages.h"
#include "core/files.h"
#include "core/ui/qt_text.h"
#include "lookup_forms.h"
#include "registry/messages.h"
#include "registry/ui/aux_picker_form.h"
#include "registry/ui/liquidacion_forms.h"

namespace registry::ui {

namespace fs = std::filesystem;

namespace {

using core::ui::fromQ;
using core::ui::toQ;

// The entries run from first record to exit. The middle text is filled just for the two buttons
// that change role outside browsing.
const RecordBar::Texts kTexts{{
    {msg::kTipPrimero, {}, msg::kStatusTop},
    {msg::kTipAnterior, {}, msg::kStatusPrev},
    {msg::kTipSiguiente, {}, msg::kStatusNext},
    {msg::kTipUltimo, {}, msg::kStatusEnd},
    {msg::kTipBuscar, {}, msg::kStatusFind},
    {msg::kTipImprimir, {}, msg::kStatusPrint},
    {msg::kTipNuevo, msg::kTipGrabar, msg::kStatusAdd},
    {msg::kTipEditar, msg::kTipDeshacer, msg::kStatusEdit},
    {msg::kTipBorrar, {}, msg::kStatusDelete},
    {msg::kTipSalir, {}, msg::kStatusExit},
}};

// The bold heading a page shows above its fields.
QLabel* heading(QWidget* page) {
    auto* label = new QLabel(page);
    label->setObjectName("lblencabezado");
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

}  // namespace

// ---- the screen -------------------------------------------------------------

// The register's logic as the source of the boxes.
struct FichasForm::Source : core::ui::FieldSource {
    // Borrows the logic: m_source is declared after m_logic in the form, so it is built later and
    // destroyed earlier.
    explicit Source(Fichas& f) : f(f) {}
    Fichas& f;
    const storage::Layout& fields() const override { return f.fields(); }
    expr::Value value(std::string_view field) const override { return f.value(field); }
    bool setValue(std::string_view field, expr::Value v) override {
        return f.setValue(field, std::move(v));
    }
};

// The bar and the pages do not exist until load(). The logic gets this form as its view already
// here, so the view methods have to cope with null widgets.
FichasForm::FichasForm(core::Context& ctx, core::lookups::Targets& targets,
                       const std::filesystem::path& dataFolder, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      m_ctx(ctx),
      m_targets(targets),
      m_folder(dataFolder),
      m_logic(std::make_unique<Fichas>(ctx, targets, dataFolder, this)),
      m_source(std::make_unique<Source>(*m_logic)) {
    setObjectName("frmfichas");
    setWindowTitle(toQ(msg::kCaption));
    setModal(true);
}

FichasForm::~FichasForm() {
    // The logic is destroyed after this body, so it must not keep a view that is being torn down.
    m_logic->setView(nullptr);
}

// Returns false with the widgets unbuilt when the tables cannot open; refresh() does nothing in
// that state.
bool FichasForm::load() {
    storage::Status st = m_logic->open();
    if (!st && m_logic->heldElsewhere()) return false;  // the logic said why
    if (!st) {
        m_ctx.dialogs.stop(std::string(msg::kErrorTabla) + core::tableError(kIcmae, st));
        return false;
    }
    // The binding comes first: the page builders create their boxes through it.
    m_fields = new core::ui::FieldBinding(*m_source, m_ctx.dialogs, this);
    // Two fields have rules of their own in the logic; the others are stored as the option's
    // number. Option 1 of descuenspc leaves through openDescuentos(), so the refresh() below is
    // not reached.
    m_fields->onOption = [this](const std::string& field, int id) {
        if (field == "tipo_ident")
            m_logic->chooseTipoIdent(id);
        else if (field == "descuenspc" && id == 1)
            return openDescuentos();
        else if (field == "descuenspc")
            m_logic->descuentoNo();
        else
            m_logic->setValue(field, id);
        refresh();
    };
    // A two-digit year is read in the century of the session's clock.
    m_fields->currentYear = [this] {
        const expr::Date today = m_ctx.session.today();
        // An empty session date falls back to the computer's year.
        return today.isEmpty() ? QDate::currentDate().year() : today.year();
    };
    m_fields->onLeft = [this](const std::string& field) {
        if (field == "numero_ide") m_logic->numeroIdeLeft();
        if (field == "cuotas" || field == "numpesas") {
            m_logic->numeroLeft(field);
            refresh();
        }
    };
    m_fields->onChanged = [this](const std::string& field) {
        if (field == "activo") {
            m_logic->activoClick(m_logic->value("activo").isLogical() &&
                                 m_logic->value("activo").logical());
            refresh();
        }
    };
    auto* lay = new QVBoxLayout(this);
    // Once m_bar is set, refresh() no longer returns early although the pages it touches are still
    // unbuilt, so nothing may call it before the last addTab().
    m_bar = new RecordBar(m_logic->bar(), kTexts, m_ctx.session.programRoot() / "graphics", this);
    m_bar->setObjectName("txtbtns");
    // "Grabar" takes no focus: what is typed in the box being left is
    // checked first.
    m_bar->beforeSave = [this] { return m_fields->commit(); };
    lay->addWidget(m_bar);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName("pageframe1");
    // The tabs must be added in the order of the Page enum, whose values are used as tab indexes.
    m_pages->addTab(buildEstablecimiento(), toQ(msg::kPaginaEstablecimiento));
    m_pages->addTab(buildRepresentante(), toQ(msg::kPaginaRepresentante));
    m_pages->addTab(buildLiquidacion(), toQ(msg::kPaginaLiquidacion));
    m_pages->addTab(buildAuxiliares(), toQ(msg::kPaginaAuxiliares));
    lay->addWidget(m_pages);
    // Connected after the tabs are in: adding the first one makes Qt emit currentChanged, and
    // pageChanged() would refresh pages that do not exist yet.
    connect(m_pages, &QTabWidget::currentChanged, this, [this](int i) { pageChanged(i); });
    refresh();
    return true;
}

// Creates the bound box of a field. Boxes made here pass through eventFilter(), which is where the
// focus and key rules by field name apply.
QLineEdit* FichasForm::lineFor(QWidget* parent, const std::string& field) {
    core::ui::FieldBinding::Options o;
    o.upper = field == "matricula";  // letters turn to upper case as typed
    QLineEdit* line = m_fields->line(parent, field, o);
    line->installEventFilter(this);
    return line;
}

QWidget* FichasForm::buildEstablecimiento() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    int row = 0;
    auto add = [&](const char* caption, const std::string& field) {
        grid->addWidget(new QLabel(QString::fromUtf8(caption), page), row, 0);
        grid->addWidget(lineFor(page, field), row, 1);
        ++row;
    };
    // Reading order, which Tab and Enter follow: "Email" comes last, as
    // leaving it moves on to the next page.
    add("Matricula  o Registro del Establecimiento", "matricula");
    add("Codigo de Barras", "cod_barras");
    QWidget* box = nullptr;
    grid->addWidget(
        new QLabel(QString::fromUtf8("Tipo de Identifiación del Establecimiento"), page), row, 0);
    m_fields->options(
        page, "tipo_idest",
        {QString::fromUtf8("Cédula de Ciudadania"), QString::fromUtf8("Cédula de Extranjería"),
         QString::fromUtf8("NIT Empresarial")},
        &box);
    grid->addWidget(box, row++, 1);
    add("No. Identificación del Establecimiento", "num_ide_es");
    add("Nombre del Establecimiento", "nombre_est");
    add("Direccion del Establecimiento", "direccion");
    add("Urbanización", "urbainizac");
    add("Comuna", "comuna");
    add("Sector", "sector");
    add("Telefono1", "telefono1");
    add("Telefono2", "telefono2");
    add("Fax", "fax");
    add("Email", "email");

    m_picture = new QLabel(page);
    m_picture->setObjectName("imgfoto");
    m_picture->setFixedSize(160, 120);
    m_picture->setFrameShape(QFrame::Box);
    m_picture->setAlignment(Qt::AlignCenter);
    auto* pick = new QToolButton(page);
    pick->setObjectName("cmdfoto");
    pick->setText("...");
    connect(pick, &QToolButton::clicked, this, [this] { m_logic->pictureButton(); });
    grid->addWidget(m_picture, 0, 2, 6, 1, Qt::AlignTop);
    grid->addWidget(pick, 6, 2, Qt::AlignTop | Qt::AlignHCenter);
    grid->setColumnStretch(1, 1);
    return page;
}

QWidget* FichasForm::buildRepresentante() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    m_headingRep = heading(page);
    grid->addWidget(m_headingRep, 0, 0, 1, 4);
    int row = 1;
    auto add = [&](const char* caption, const std::string& field, int col = 0) {
        grid->addWidget(new QLabel(QString::fromUtf8(caption), page), row, col);
        grid->addWidget(lineFor(page, field), row, col + 1);
        if (col == 0) ++row;
    };
    add("Apellidos Representante Legal", "apellidos");
    add("Nombres Representante Legal", "nombres");
    QWidget* box = nullptr;
    grid->addWidget(new QLabel(QString::fromUtf8("Tipo de Identificación"), page), row, 0);
    // Both groups of this page are kept because refresh() enables them by a rule beyond the mode.
    // The next options() call overwrites box, so it is placed in the grid before that.
    m_tipoIdent = m_fields->options(page, "tipo_ident", {"C. C.", "Nit"}, &box);
    grid->addWidget(box, row++, 1);
    add("Número de Identificación", "numero_ide");
    add("Dígito de Verificación", "digveri");
    m_persona = m_fields->options(page, "persona",
                                  {"Persona Natural", QString::fromUtf8("Persona Jurídica")}, &box);
    grid->addWidget(box, row++, 1);
    add("Comentario", "comentari1");
    add("Observaciones", "observac01");
    add("Horario", "horario");
    add("Fecha de Inscripción", "fechainscr");
    add("Fechas de Vencimiento", "fechavenci");
    add("Regimen", "regimen");

    auto* dims = new QGroupBox(QStringLiteral("Dimensiones Inmueble"), page);
    dims->setObjectName("frmdimensiones");
    auto* dl = new QGridLayout(dims);
    int r = 0;
    for (auto [caption, field] :
         {std::pair{"Largo Mts", "largomts"}, std::pair{"Ancho Mts", "anchomts"},
          std::pair{"Alto Mts", "altomts"}, std::pair{"Total Mts³", "totalmts3"}}) {
        dl->addWidget(new QLabel(QString::fromUtf8(caption), dims), r, 0);
        dl->addWidget(lineFor(dims, field), r++, 1);
    }
    grid->addWidget(dims, 1, 2, 8, 2, Qt::AlignTop);
    // Reading order, which Tab and Enter follow: "Ciudad" comes last, as
    // leaving it moves on to the next page.
    add("Dirección para Notificación", "direccionn");
    add("Ciudad", "ciudad");
    grid->setColumnStretch(1, 1);
    return page;
}

namespace {

QTableWidget* lista(QWidget* parent, const char* name, const QStringList& headers) {
    auto* t = new QTableWidget(0, headers.size(), parent);
    t->setObjectName(name);
    t->setHorizontalHeaderLabels(headers);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->horizontalHeader()->setStretchLastSection(true);
    t->verticalHeader()->setDefaultSectionSize(20);
    return t;
}

void llenar(QTableWidget* t, const std::vector<QStringList>& rows) {
    // Qt deletes the items of rows cut off here, and setItem() deletes the item it replaces, so a
    // refill needs no clearing first: going from 5 rows to 2 drops three rows and replaces the
    // items of two.
    t->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        for (int c = 0; c < rows[static_cast<size_t>(r)].size(); ++c)
            t->setItem(r, c, new QTableWidgetItem(rows[static_cast<size_t>(r)][c]));
}

}  // namespace

QWidget* FichasForm::buildLiquidacion() {
    auto* page = new QWidget;
    auto* lay = new QVBoxLayout(page);
    m_headingLiq = heading(page);
    lay->addWidget(m_headingLiq);
    m_liquidacion = new QWidget(page);
    m_liquidacion->setObjectName("liquidacion");
    lay->addWidget(m_liquidacion, 1);
    auto* grid = new QGridLayout(m_liquidacion);

    auto* tipos = new QGroupBox(QStringLiteral("Tipo de Actividad"), m_liquidacion);
    tipos->setObjectName("frmtipoact");
    auto* tl = new QHBoxLayout(tipos);
    // m_grupos has room for four boxes, so kGrupos must not have more entries. The position in
    // kGrupos ties each box to its field again in refresh().
    for (size_t i = 0; i < std::size(kGrupos); ++i) {
        const Grupo& g = kGrupos[i];
        auto* box = new QCheckBox(toQ(g.caption), tipos);
        box->setObjectName(toQ(std::string("chk") + std::string(g.field)));
        m_grupos[i] = box;
        tl->addWidget(box);
        const char code = g.code;
        // clicked comes from the user; the setChecked() in refresh() does not emit it, so
        // redrawing does not open a check list.
        connect(box, &QCheckBox::clicked, this, [this, code] { openGrupo(code); });
    }
    grid->addWidget(tipos, 0, 0, 1, 2);
    m_listaAct =
        lista(m_liquidacion, "grdactividades", {toQ("Código"), "Actividad", "Porcentaje", "Valor"});
    grid->addWidget(m_listaAct, 1, 0, 1, 2);

    auto* flags = new QWidget(m_liquidacion);
    auto* fl = new QGridLayout(flags);
    int r = 0, c = 0;
    auto flag = [&](const char* caption, const char* field) {
        QCheckBox* b = m_fields->check(flags, field, QString::fromUtf8(caption));
        fl->addWidget(b, r, c);
        // Three flags to a row: the fourth starts row 1, and the tenth, activo, stands alone in
        // row 3.
        if (++c == 3) c = 0, ++r;
        return b;
    };
    flag("Libros de Contabilidad", "libroscont");
    flag("Pantente Nocturna", "patentenoc");
    flag("Pesas y Medidas", "pesasymedi");
    flag("Ingresos de Otros Municipios", "ing_o_muni");
    flag("Bomberos", "bomberos");
    flag("Avisos y Tableros", "avisosytab");
    flag("Juegos de Azar", "juegosazar");
    flag("Excento-no sujeto", "exento");
    m_emplazam = flag("Emplazamiento", "emplazam");
    flag("Activo", "activo");
    grid->addWidget(flags, 2, 0, 1, 2);

    auto* nums = new QHBoxLayout;
    nums->addWidget(new QLabel(QStringLiteral("No. Pesas"), m_liquidacion));
    nums->addWidget(lineFor(m_liquidacion, "numpesas"));
    nums->addWidget(new QLabel(QStringLiteral("Tipo de Pesa"), m_liquidacion));
    m_tipoPesa = new QComboBox(m_liquidacion);
    m_tipoPesa->setObjectName("cbotipopesas");
    m_tipoPesa->addItems({"", "BA", "RO", "GR"});
    // activated is emitted for a choice by the user, not for the setCurrentText() in refresh(), so
    // a refresh does not write the value back.
    connect(m_tipoPesa, &QComboBox::activated, this, [this](int) {
        m_logic->setValue("tipopesas", fromQ(m_tipoPesa->currentText()));
        refresh();
    });
    nums->addWidget(m_tipoPesa);
    nums->addWidget(new QLabel(QStringLiteral("No. Cuotas"), m_liquidacion));
    nums->addWidget(lineFor(m_liquidacion, "cuotas"));
    nums->addStretch();
    grid->addLayout(nums, 3, 0, 1, 2);

    auto* desc = new QHBoxLayout;
    desc->addWidget(new QLabel(QStringLiteral("Descuentos Especiales"), m_liquidacion));
    QWidget* box = nullptr;
    m_fields->options(m_liquidacion, "descuenspc", {"Si", "No"}, &box);
    desc->addWidget(box);
    m_descuentos = new QLineEdit(m_liquidacion);
    m_descuentos->setObjectName("text3");
    // textEdited follows typing only, so the setText() in refresh() does not come back to the
    // logic.
    connect(m_descuentos, &QLineEdit::textEdited, this,
            [this](const QString& t) { m_logic->setDescuentos(fromQ(t)); });
    desc->addWidget(m_descuentos, 1);
    grid->addLayout(desc, 4, 0, 1, 2);

    m_listaJue = lista(m_liquidacion, "grdjuegos",
                       {toQ("Código"), toQ("Descripción del Juego"), "Cantidad", "Monto"});
    m_listaOtr = lista(m_liquidacion, "grdotros", {"Registro de Ind. y Cio.", toQ("Dirección")});
    grid->addWidget(m_listaJue, 5, 0);
    grid->addWidget(m_listaOtr, 5, 1);
    auto* juegos = new QPushButton(QStringLiteral("Juegos de Azar"), m_liquidacion);
    juegos->setObjectName("cmdjuegos");
    auto* otros = new QPushButton(QStringLiteral("Otros Establecimientos"), m_liquidacion);
    otros->setObjectName("cmdotros");
    connect(juegos, &QPushButton::clicked, this, [this] { openJuegos(); });
    connect(otros, &QPushButton::clicked, this, [this] { openOtros(); });
    grid->addWidget(juegos, 6, 0);
    grid->addWidget(otros, 6, 1);
    return page;
}

void FichasForm::fillLists() {
    // The view methods actualizagrid() and limpiargrid() can arrive before the page is built.
    if (!m_listaAct) return;
    std::vector<QStringList> rows;
    for (const Actividad& a : m_logic->actividades())
        rows.push_back({toQ(a.codigo), toQ(a.actividad), toQ(a.porcentaje.toString()),
                        toQ(a.valor.toString())});
    llenar(m_listaAct, rows);
    rows.clear();
    for (const Juego& j : m_logic->juegos())
        rows.push_back({toQ(j.codjue), toQ(j.descripcio), QString::number(j.cantidad),
                        toQ(j.montoto.toString())});
    llenar(m_listaJue, rows);
    rows.clear();
    for (const OtroEstablecimiento& o : m_logic->otros())
        rows.push_back({toQ(o.regindco), toQ(o.direccion)});
    llenar(m_listaOtr, rows);
}

// Opens the check list of one activity group. The logic first decides whether the click counts; an
// accepted click has to end in aceptarGrupo() or cancelarGrupo(), also when the list cannot be
// read.
void FichasForm::openGrupo(char code) {
    const Grupo* g = grupo(std::string(1, code));
    if (!g || !m_logic->grupoClick(code)) {
        refresh();  // browsing: the box shows the stored value again
        return;
    }
    refresh();
    auto rows = m_logic->checkListGrupo(code);
    if (!rows) {
        m_logic->cancelarGrupo(code);
        m_ctx.dialogs.stop(std::string(msg::kErrorTabla) +
                           core::tableError(kIcactiv, rows.status()));
        refresh();
        return;
    }
    ActividadesCheckForm check(m_ctx.dialogs, std::move(rows.value()), toQ(g->title), this);
    // Closing the list in any way but accepting counts as cancelling.
    if (check.exec() == QDialog::Accepted)
        m_logic->aceptarGrupo(code, check.rows());
    else
        m_logic->cancelarGrupo(code);
    refresh();
}

void FichasForm::openJuegos() {
    // What is being typed is committed first; a refused value keeps the picker shut.
    if (!m_fields->commit()) return;
    auto rows = m_logic->abrirJuegos();
    if (!rows) {
        m_ctx.dialogs.stop(std::string(msg::kErrorTabla) +
                           core::tableError(kTempojueg, rows.status()));
        return;
    }
    JuegosForm picker(m_ctx.dialogs, std::move(rows.value()), toQ(m_logic->tituloJuegos()), this);
    if (picker.exec() == QDialog::Accepted) m_logic->aceptarJuegos(picker.rows());
    refresh();
}

void FichasForm::openOtros() {
    if (!m_fields->commit()) return;
    OtrosForm screen(m_ctx.dialogs, m_logic->otros(), toQ(m_logic->tituloOtros()), this);
    // The result of exec() is not looked at, because this form is left only through its exit
    // button; its rows are handed back each time.
    screen.exec();
    m_logic->salirOtros(screen.rows());
    refresh();
}

void FichasForm::openDescuentos() {
    if (!m_logic->descuentoSi()) return;
    core::ui::GenericLookupForm dlg(m_ctx.session, m_ctx.dialogs, m_targets, m_folder,
                                    core::lookups::generic::descuentosEspeciales(), this);
    // A lookup whose status is an error is not run; the refresh happens either way.
    if (dlg.status()) dlg.exec();
    refresh();
}

QWidget* FichasForm::buildAuxiliares() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    // Numbers run from 1, the arrays and grid rows from 0: box 3 sits at index 2 and in row 2.
    for (int n = 1; n <= kCamposAux; ++n) {
        auto* caption = new QLabel(toQ("Auxiliar " + std::to_string(n)), page);
        caption->setObjectName(toQ("lblaux_" + std::to_string(n)));
        QLineEdit* box = lineFor(page, registry::auxField(n));
        box->setObjectName(toQ(registry::auxBox(n)));
        // Hidden until refresh() finds the number visible in the logic.
        caption->hide();
        box->hide();
        grid->addWidget(caption, n - 1, 0);
        grid->addWidget(box, n - 1, 1, Qt::AlignLeft);
        m_auxCaptions[static_cast<size_t>(n - 1)] = caption;
        m_auxBoxes[static_cast<size_t>(n - 1)] = box;
    }
    grid->setColumnStretch(2, 1);
    // The empty row below the last box takes the spare height and keeps the boxes together at the
    // top.
    grid->setRowStretch(kCamposAux, 1);
    return page;
}

QWidget* FichasForm::control(std::string_view field) const {
    return m_fields ? m_fields->control(field) : nullptr;
}

void FichasForm::refresh() {
    if (!m_bar) return;
    const bool editable = m_logic->editMode();
    // Goes first, since it applies the mode to the bound controls; the lines below narrow that for
    // single controls.
    m_fields->load(editable);
    // The owner's two groups and the check digit follow the register's own
    // rules on top of the mode.
    for (QButtonGroup* g : {m_tipoIdent, m_persona})
        for (QAbstractButton* r : g->buttons())
            r->setEnabled(editable && m_logic->ownerGroupsEnabled());
    if (auto* dv = control("digveri")) dv->setEnabled(editable && m_logic->digveriEnabled());
    m_headingRep->setText(toQ(m_logic->heading()));
    m_headingLiq->setText(toQ(m_logic->heading()));
    for (int n = 1; n <= kCamposAux; ++n) {
        const bool shown = m_logic->auxVisible(n);
        auxCaption(n)->setVisible(shown);
        auxBox(n)->setVisible(shown);
        if (shown) {
            auxCaption(n)->setText(toQ(m_logic->camposAux()[static_cast<size_t>(n - 1)].caption));
            // A width below 10 is raised, so a visible field keeps a box to click on: 0 gives 10,
            // 120 stays 120.
            auxBox(n)->setFixedWidth(
                std::max(10, m_logic->camposAux()[static_cast<size_t>(n - 1)].width));
        }
    }
    for (size_t i = 0; i < std::size(kGrupos); ++i) {
        const expr::Value v = m_logic->value(kGrupos[i].field);
        // Overwrites the tick Qt set on the click, which is how a refused click is undone. A value
        // that is not logical shows as unticked.
        m_grupos[i]->setChecked(v.isLogical() && v.logical());
    }
    if (m_emplazam) {
        const expr::Value v = m_logic->value("emplazam");
        // Red stands for a true value; false and empty are both blue.
        m_emplazam->setStyleSheet(v.isLogical() && v.logical() ? "color: red" : "color: blue");
    }
    if (m_tipoPesa) {
        m_tipoPesa->setCurrentText(toQ(m_logic->text("tipopesas")));
        m_tipoPesa->setEnabled(editable);
    }
    if (m_descuentos) {
        // setText() moves the cursor to the end, so equal text is left alone.
        if (m_descuentos->text() != toQ(m_logic->descuentos()))
            m_descuentos->setText(toQ(m_logic->descuentos()));
        // Read-only instead of disabled, so the text can still be selected and copied outside edit
        // mode.
        m_descuentos->setReadOnly(!editable);
    }
    fillLists();
    showPicture();
    m_bar->refresh();
}

void FichasForm::showPicture() {
    QPixmap pix(QString::fromStdString(m_logic->picture().string()));
    // A missing or unreadable picture, or an empty path, gives a null pixmap; the text of
    // kFotoDefecto is then shown instead.
    if (pix.isNull()) {
        m_picture->setPixmap(QPixmap());
        m_picture->setText(toQ(std::string(kFotoDefecto)));
    } else {
        // Fits the picture into 160 by 120 without distortion: 800 by 400 becomes 160 by 80.
        m_picture->setPixmap(
            pix.scaled(m_picture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
}

void FichasForm::focusField(std::string_view field) {
    QWidget* w = control(field);
    if (!w) return;
    // The page has to be in front, because a box on a hidden page cannot take the focus.
    for (int i = 0; i < m_pages->count(); ++i)
        if (m_pages->widget(i)->isAncestorOf(w)) m_pages->setCurrentIndex(i);
    // Waits for the next turn of the event loop, after a focus change under way; with w as context
    // the call is dropped if the box is gone by then.
    QTimer::singleShot(0, w, [w] { w->setFocus(Qt::OtherFocusReason); });
}

void FichasForm::showFirstPage() {
    if (!m_pages) return;
    m_pages->setCurrentIndex(kEstablecimiento);
    // "Nuevo": the clerk types the code first.
    if (QWidget* code = control("matricula")) code->setFocus(Qt::OtherFocusReason);
}

void FichasForm::previewReport(const std::filesystem::path& layout) {
    if (onPreview) onPreview(layout);
}

void FichasForm::find() {
    core::ui::SearchDialogForm dlg(m_ctx.session, m_ctx.dialogs, m_targets, *m_logic, m_folder,
                                   this);
    dlg.exec();
}

void FichasForm::closeScreen() {
    // Calls the base reject(), as the form's own would ask canClose() a second time.
    if (m_logic->canClose()) QDialog::reject();
}

void FichasForm::pageChanged(int index) {
    // Comes before refresh(), which reads the visibility and captions of the extra fields.
    if (index == kAuxiliares) m_logic->showAuxPage();
    refresh();
}

void FichasForm::openAuxPicker(int n) {
    if (!m_logic->auxF4(n)) return;
    // The picker writes through m_targets, not into this form's widgets, so the refresh()
    // afterwards brings the code on screen.
    AuxPickerForm picker(m_ctx.session, m_targets, m_folder, this);
    picker.exec();
    refresh();
}

bool FichasForm::event(QEvent* e) {
    // The bar exists only after the tables are open, so an earlier activation is not passed to the
    // logic. Closing a picker can activate the window again and bring the call once more.
    if (e->type() == QEvent::WindowActivate && m_bar) m_logic->screenFocused();
    return QDialog::event(e);
}

void FichasForm::closeEvent(QCloseEvent* e) {
    // QDialog's own handler would go through reject(); deciding here asks canClose() once.
    if (m_logic->canClose())
        e->accept();
    else
        e->ignore();
}

void FichasForm::reject() {
    if (m_logic->canClose()) QDialog::reject();
}

bool FichasForm::eventFilter(QObject* watched, QEvent* event) {
    auto is = [&](std::string_view field) { return watched == control(field); };
    if (event->type() == QEvent::FocusIn) {
        if (is("matricula")) m_logic->codeFocused();
    } else if (event->type() == QEvent::FocusOut) {
        // A message box or another window taking the focus is not the user
        // leaving the box.
        const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
        if (why == Qt::ActiveWindowFocusReason || why == Qt::PopupFocusReason)
            return QDialog::eventFilter(watched, event);
        auto* w = static_cast<QWidget*>(watched);
        // When the logic refuses what was typed, the focus goes back to the box. The delay is
        // needed because the focus is still moving to the next control during this event.
        if (is("matricula") && !m_logic->codeLeft()) {
            QTimer::singleShot(0, w, [w] { w->setFocus(); });
        } else if (is("nombre_est") && !m_logic->nameLeft()) {
            QTimer::singleShot(0, w, [w] { w->setFocus(); });
        }
    } else if (event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        // The key is not swallowed: after codeEscape() it goes on to the box and can reach the
        // dialog's own Escape handling.
        if (is("matricula") && k->key() == Qt::Key_Escape) {
            m_logic->codeEscape();
        } else if (is("altomts") && enter) {
            // A refused value swallows the key and keeps the cursor in the box. altoEnter() comes
            // after the commit, so it works with the height just typed.
            if (!m_fields->commit()) return true;
            m_logic->altoEnter();
            refresh();
            // Stands in for the default handling of Enter, which the return below stops.
            focusNextChild();
            return true;
        } else if ((is("email") || is("ciudad")) && (enter || k->key() == Qt::Key_Tab)) {
            // Leaving the last box of a page turns the page: from email to the second page with
            // the focus in apellidos, from ciudad to the third with no box chosen here. Shift+Tab
            // arrives as a different key and moves back as usual.
            const bool toRep = is("email");
            m_pages->setCurrentIndex(toRep ? kRepresentante : kLiquidacion);
            if (toRep) focusField("apellidos");
            refresh();
            // Swallowed, or Tab would move the focus once more.
            return true;
        } else if (k->key() == Qt::Key_F4) {
            // F4 opens the picker only from one of the extra boxes; elsewhere the key passes on.
            for (int n = 1; n <= kCamposAux; ++n)
                if (watched == auxBox(n)) {
                    openAuxPicker(n);
                    return true;
                }
        }
    }
    // Events handled above without a return also come here, so the box still gets them.
    return QDialog::eventFilter(watched, event);
}

}  // namespace registry::ui
