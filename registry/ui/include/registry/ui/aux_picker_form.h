#pragma once
// The picker "Tablas Auxiliares" (frmf4aux) on widgets: ICF4AUX in a
// read-only grid with the headers "Código" and "Descripción", whole rows
// selected; Enter or "Aceptar" writes the current code into the register's
// box CAUALAUX and closes; "Cancelar" and the close box write nothing.
#include <QDialog>
#include <memory>

#include "registry/auxiliares.h"

class QTableView;

namespace core::ui {
class LookupGrid;
class LookupModel;
}  // namespace core::ui

namespace registry::ui {

class AuxPickerForm : public QDialog {
public:
    AuxPickerForm(core::Session& session, core::lookups::Targets& targets,
                  const std::filesystem::path& dataFolder, QWidget* parent = nullptr);
    ~AuxPickerForm() override;
    AuxPicker& logic() { return *m_logic; }
    QTableView* grid() const;
    void aceptar();

private:
    std::unique_ptr<AuxPicker> m_logic;
    core::ui::LookupGrid* m_grid = nullptr;
    core::ui::LookupModel* m_model = nullptr;
};

}  // namespace registry::ui
