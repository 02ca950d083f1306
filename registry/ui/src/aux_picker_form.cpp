/*
 * Shows the rows held by AuxPicker in a read-only grid and hands the chosen row back to it. The
 * constructor loads the list and builds the widgets; the model then asks the logic for its cells
 * through two callbacks. Enter in the grid and the accept button share aceptar(), while cancelling
 * goes straight to reject() and leaves the logic untouched.
 */
#include "registry/ui/aux_picker_form.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ui/qt_text.h"
#include "lookup_forms.h"
#include "registry/messages.h"

namespace registry::ui {

using core::ui::toQ;

AuxPickerForm::AuxPickerForm(core::Session& session, core::lookups::Targets& targets,
                             const std::filesystem::path& dataFolder, QWidget* parent)
    : QDialog(parent, core::ui::lookupWindowFlags()),
      m_logic(std::make_unique<AuxPicker>(session, targets, dataFolder)) {
    setObjectName("frmf4aux");
    setWindowTitle(toQ(msg::kTablasAuxiliares));
    setModal(true);
    (void)m_logic->load();  // a missing or damaged ICF4AUX is an empty list

    auto* lay = new QVBoxLayout(this);
    m_grid = new core::ui::LookupGrid(this);
    // The callbacks fetch cells from m_logic on demand; column 0 is the code and the other the
    // description.
    m_model = new core::ui::LookupModel(
        {toQ(msg::kHeaderCodigo), toQ(msg::kHeaderDescripcion)},
        [this] { return m_logic->rowCount(); },
        [this](int r, int c) {
            const auto& f = m_logic->row(r);
            return toQ(c == 0 ? f.codigo : f.descripcio);
        },
        this);
    m_grid->setModel(m_model);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    // Enter can accept the first row at once; an empty list has no row to select.
    if (m_logic->rowCount() > 0) m_grid->selectRow(0);
    m_grid->onEnter = [this] { aceptar(); };
    lay->addWidget(m_grid);

    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(toQ(msg::kAceptar), this);
    ok->setObjectName("cmdaceptar");
    auto* cancel = new QPushButton(toQ(msg::kCancelar), this);
    cancel->setObjectName("cmdcancelar");
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    lay->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { aceptar(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(480, 320);
}

AuxPickerForm::~AuxPickerForm() = default;

QTableView* AuxPickerForm::grid() const {
    return m_grid;
}

void AuxPickerForm::aceptar() {
    // Stays empty when the grid has no current row, as with an empty list.
    std::optional<int> row;
    const QModelIndex i = m_grid->currentIndex();
    if (i.isValid()) row = i.row();
    // Called before accept(), so the logic has done its work when exec() returns.
    m_logic->aceptar(row);
    accept();
}

}  // namespace registry::ui
