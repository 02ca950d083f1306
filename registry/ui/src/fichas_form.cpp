#include "registry/ui/fichas_form.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/files.h"
#include "core/ui/qt_text.h"
#include "lookup_forms.h"
#include "registry/messages.h"
#include "registry/ui/aux_picker_form.h"

namespace registry::ui {

namespace fs = std::filesystem;

namespace {

using core::ui::fromQ;
using core::ui::toQ;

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

struct FichasForm::Binding {
    enum Kind { Line, Check, Options };
    std::string field;
    Kind kind = Line;
    QLineEdit* line = nullptr;
    QCheckBox* check = nullptr;
    QButtonGroup* group = nullptr;
    char type = 'C';
    int decimals = 0;
    int page = 0;
};

FichasForm::FichasForm(core::Context& ctx, core::lookups::Targets& targets,
                       const std::filesystem::path& dataFolder, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint),
      m_ctx(ctx),
      m_targets(targets),
      m_folder(dataFolder),
      m_logic(std::make_unique<Fichas>(ctx, targets, dataFolder, this)) {
    setObjectName("frmfichas");
    setWindowTitle(toQ(msg::kCaption));
    setModal(true);
}

FichasForm::~FichasForm() {
    m_logic->setView(nullptr);
}

bool FichasForm::load() {
    storage::Status st = m_logic->open();
    if (!st) {
        m_ctx.dialogs.stop(std::string(msg::kErrorTabla) + std::string(kIcmae) + ": " +
                           st.message());
        return false;
    }
    auto* lay = new QVBoxLayout(this);
    m_bar = new RecordBar(m_logic->bar(), kTexts, m_ctx.session.programRoot() / "graphics", this);
    m_bar->setObjectName("txtbtns");
    lay->addWidget(m_bar);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName("pageframe1");
    m_pages->addTab(buildEstablecimiento(), toQ(msg::kPaginaEstablecimiento));
    m_pages->addTab(buildRepresentante(), toQ(msg::kPaginaRepresentante));
    m_pages->addTab(buildLiquidacion(), toQ(msg::kPaginaLiquidacion));
    m_pages->addTab(buildAuxiliares(), toQ(msg::kPaginaAuxiliares));
    lay->addWidget(m_pages);
    connect(m_pages, &QTabWidget::currentChanged, this, [this](int i) { pageChanged(i); });
    refresh();
    return true;
}

QLineEdit* FichasForm::lineFor(QWidget* parent, const std::string& field) {
    auto b = std::make_unique<Binding>();
    b->field = field;
    b->kind = Binding::Line;
    for (const auto& f : m_logic->fields())
        if (core::upperAscii(f.name) == core::upperAscii(field)) {
            b->type = f.type;
            b->decimals = f.decimals;
            b->line = new QLineEdit(parent);
            if (f.type == 'C') b->line->setMaxLength(f.width);
            if (f.type == 'N') b->line->setAlignment(Qt::AlignRight);
            if (f.type == 'D') b->line->setPlaceholderText("dd/mm/aaaa");
        }
    if (!b->line) b->line = new QLineEdit(parent);
    QLineEdit* line = b->line;
    line->setObjectName(toQ("txt" + field));
    Binding* raw = b.get();
    connect(line, &QLineEdit::textEdited, this, [this, raw](const QString& t) {
        if (m_syncing) return;
        expr::Value v{fromQ(t)};
        if (raw->type == 'N') {
            auto d = expr::Decimal::parse(fromQ(t));
            v = d ? expr::Value(*d) : expr::Value(expr::Decimal{});
        } else if (raw->type == 'D') {
            QStringList p = t.trimmed().split('/');
            std::optional<expr::Date> d;
            if (p.size() == 3) d = expr::Date::fromYmd(p[2].toInt(), p[1].toInt(), p[0].toInt());
            v = expr::Value(d.value_or(expr::Date{}));
        }
        m_logic->setValue(raw->field, v);
        if (raw->field == "matricula") {
            // Letters turn to upper case as they are typed.
            const int pos = raw->line->cursorPosition();
            m_syncing = true;
            raw->line->setText(toQ(m_logic->text("matricula")));
            raw->line->setCursorPosition(pos);
            m_syncing = false;
        }
    });
    line->installEventFilter(this);
    m_controls[field] = line;
    m_bindings.push_back(std::move(b));
    return line;
}

QCheckBox* FichasForm::checkFor(QWidget* parent, const std::string& field, const QString& caption) {
    auto b = std::make_unique<Binding>();
    b->field = field;
    b->kind = Binding::Check;
    b->check = new QCheckBox(caption, parent);
    b->check->setObjectName(toQ("chk" + field));
    Binding* raw = b.get();
    connect(b->check, &QCheckBox::clicked, this, [this, raw](bool on) {
        if (!m_syncing) m_logic->setValue(raw->field, on);
    });
    m_controls[field] = b->check;
    QCheckBox* c = b->check;
    m_bindings.push_back(std::move(b));
    return c;
}

QButtonGroup* FichasForm::optionsFor(QWidget* parent, const std::string& field,
                                     const QStringList& captions, QWidget** box) {
    auto* frame = new QGroupBox(parent);
    frame->setObjectName(toQ("opt" + field));
    auto* lay = new QHBoxLayout(frame);
    auto b = std::make_unique<Binding>();
    b->field = field;
    b->kind = Binding::Options;
    b->group = new QButtonGroup(frame);
    b->group->setExclusive(false);  // no option chosen is a state of its own
    for (int i = 0; i < captions.size(); ++i) {
        auto* r = new QRadioButton(captions[i], frame);
        r->setObjectName(toQ("opt" + field + "_" + std::to_string(i + 1)));
        b->group->addButton(r, i + 1);
        lay->addWidget(r);
    }
    Binding* raw = b.get();
    connect(b->group, &QButtonGroup::idClicked, this, [this, raw](int id) {
        if (m_syncing) return;
        if (raw->field == "tipo_ident")
            m_logic->chooseTipoIdent(id);
        else
            m_logic->setValue(raw->field, id);
        refresh();
    });
    m_controls[field] = b->group->button(1);
    QButtonGroup* g = b->group;
    m_bindings.push_back(std::move(b));
    *box = frame;
    return g;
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
    add("Matricula  o Registro del Establecimiento", "matricula");
    add("Codigo de Barras", "cod_barras");
    add("Nombre del Establecimiento", "nombre_est");
    add("Direccion del Establecimiento", "direccion");
    add("Urbanización", "urbainizac");
    add("Comuna", "comuna");
    add("Sector", "sector");
    add("Telefono1", "telefono1");
    add("Telefono2", "telefono2");
    add("Fax", "fax");
    add("Email", "email");
    QWidget* box = nullptr;
    grid->addWidget(
        new QLabel(QString::fromUtf8("Tipo de Identifiación del Establecimiento"), page), row, 0);
    optionsFor(page, "tipo_idest",
               {QString::fromUtf8("Cédula de Ciudadania"),
                QString::fromUtf8("Cédula de Extranjería"), QString::fromUtf8("NIT Empresarial")},
               &box);
    grid->addWidget(box, row++, 1);
    add("No. Identificación del Establecimiento", "num_ide_es");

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
    m_tipoIdent = optionsFor(page, "tipo_ident", {"C. C.", "Nit"}, &box);
    grid->addWidget(box, row++, 1);
    add("Número de Identificación", "numero_ide");
    add("Dígito de Verificación", "digveri");
    m_persona = optionsFor(page, "persona",
                           {"Persona Natural", QString::fromUtf8("Persona Jurídica")}, &box);
    grid->addWidget(box, row++, 1);
    add("Dirección para Notificación", "direccionn");
    add("Ciudad", "ciudad");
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
    grid->setColumnStretch(1, 1);
    return page;
}

QWidget* FichasForm::buildLiquidacion() {
    auto* page = new QWidget;
    auto* lay = new QVBoxLayout(page);
    m_headingLiq = heading(page);
    lay->addWidget(m_headingLiq);
    m_liquidacion = new QWidget(page);
    m_liquidacion->setObjectName("liquidacion");
    lay->addWidget(m_liquidacion, 1);
    return page;
}

QWidget* FichasForm::buildAuxiliares() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    for (int n = 1; n <= kCamposAux; ++n) {
        auto* caption = new QLabel(toQ("Auxiliar " + std::to_string(n)), page);
        caption->setObjectName(toQ("lblaux_" + std::to_string(n)));
        QLineEdit* box = lineFor(page, registry::auxField(n));
        box->setObjectName(toQ(registry::auxBox(n)));
        caption->hide();
        box->hide();
        grid->addWidget(caption, n - 1, 0);
        grid->addWidget(box, n - 1, 1, Qt::AlignLeft);
        m_auxCaptions[static_cast<size_t>(n - 1)] = caption;
        m_auxBoxes[static_cast<size_t>(n - 1)] = box;
    }
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(kCamposAux, 1);
    return page;
}

QWidget* FichasForm::control(std::string_view field) const {
    if (auto it = m_controls.find(std::string(field)); it != m_controls.end()) return it->second;
    for (const auto& [name, w] : m_controls)
        if (core::upperAscii(name) == core::upperAscii(field)) return w;
    return nullptr;
}

void FichasForm::refresh() {
    if (!m_bar) return;
    m_syncing = true;
    const bool editable = m_logic->editMode();
    for (const auto& b : m_bindings) {
        expr::Value v = m_logic->value(b->field);
        switch (b->kind) {
            case Binding::Line: {
                QString t;
                if (v.isText())
                    t = toQ(v.text());
                else if (v.isNumber())
                    t = toQ(v.number().toString(b->decimals));
                else if (v.isDate())
                    t = v.date().isEmpty() ? QString() : toQ(v.date().dmy());
                if (b->line->text() != t) b->line->setText(t);
                b->line->setReadOnly(!editable);
                if (b->field == "digveri")
                    b->line->setEnabled(editable && m_logic->digveriEnabled());
                break;
            }
            case Binding::Check:
                b->check->setChecked(v.isLogical() && v.logical());
                b->check->setEnabled(editable);
                break;
            case Binding::Options: {
                const int chosen = v.isNumber() ? static_cast<int>(v.number().toInt64()) : 0;
                const bool owner = b->group == m_tipoIdent || b->group == m_persona;
                for (QAbstractButton* r : b->group->buttons()) {
                    r->setChecked(b->group->id(r) == chosen);
                    r->setEnabled(editable && (!owner || m_logic->ownerGroupsEnabled()));
                }
                break;
            }
        }
    }
    m_headingRep->setText(toQ(m_logic->heading()));
    m_headingLiq->setText(toQ(m_logic->heading()));
    for (int n = 1; n <= kCamposAux; ++n) {
        const bool shown = m_logic->auxVisible(n);
        auxCaption(n)->setVisible(shown);
        auxBox(n)->setVisible(shown);
        if (shown) {
            auxCaption(n)->setText(toQ(m_logic->camposAux()[static_cast<size_t>(n - 1)].caption));
            auxBox(n)->setFixedWidth(
                std::max(10, m_logic->camposAux()[static_cast<size_t>(n - 1)].width));
        }
    }
    showPicture();
    m_bar->refresh();
    m_syncing = false;
}

void FichasForm::showPicture() {
    QPixmap pix(QString::fromStdString(m_logic->picture().string()));
    if (pix.isNull()) {
        m_picture->setPixmap(QPixmap());
        m_picture->setText(toQ(std::string(kFotoDefecto)));
    } else {
        m_picture->setPixmap(
            pix.scaled(m_picture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
}

void FichasForm::focusField(std::string_view field) {
    QWidget* w = control(field);
    if (!w) return;
    for (int i = 0; i < m_pages->count(); ++i)
        if (m_pages->widget(i)->isAncestorOf(w)) m_pages->setCurrentIndex(i);
    QTimer::singleShot(0, w, [w] { w->setFocus(Qt::OtherFocusReason); });
}

void FichasForm::showFirstPage() {
    if (m_pages) m_pages->setCurrentIndex(kEstablecimiento);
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
    if (m_logic->canClose()) QDialog::reject();
}

void FichasForm::pageChanged(int index) {
    if (index == kAuxiliares) m_logic->showAuxPage();
    refresh();
}

void FichasForm::openAuxPicker(int n) {
    if (!m_logic->auxF4(n)) return;
    AuxPickerForm picker(m_ctx.session, m_targets, m_folder, this);
    picker.exec();
    refresh();
}

bool FichasForm::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate && m_bar) m_logic->screenFocused();
    return QDialog::event(e);
}

void FichasForm::closeEvent(QCloseEvent* e) {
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
        if (is("matricula") && !m_logic->codeLeft()) {
            QTimer::singleShot(0, w, [w] { w->setFocus(); });
        } else if (is("nombre_est") && !m_logic->nameLeft()) {
            QTimer::singleShot(0, w, [w] { w->setFocus(); });
        } else if (is("numero_ide")) {
            m_logic->numeroIdeLeft();
        }
    } else if (event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        if (is("matricula") && k->key() == Qt::Key_Escape) {
            m_logic->codeEscape();
        } else if (is("altomts") && enter) {
            m_logic->altoEnter();
            return true;
        } else if ((is("email") || is("ciudad")) && (enter || k->key() == Qt::Key_Tab)) {
            const bool toRep = is("email");
            m_pages->setCurrentIndex(toRep ? kRepresentante : kLiquidacion);
            if (toRep) focusField("apellidos");
            refresh();
            return true;
        } else if (k->key() == Qt::Key_F4) {
            for (int n = 1; n <= kCamposAux; ++n)
                if (watched == auxBox(n)) {
                    openAuxPicker(n);
                    return true;
                }
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace registry::ui
