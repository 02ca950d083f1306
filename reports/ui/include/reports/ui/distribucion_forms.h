#pragma once
// The distribution of money screen `FRMREPORTE` ("Reporte"), modal: the
// definition's name, "Tipo de informe" with "Agrupado Por : " (enabled from
// the first change of the kind on), the two dates, "Vigencias ", and
// "Aceptar", which writes the file and leaves the screen open.
#include <QDialog>
#include <memory>
#include <string_view>

#include "core/context.h"
#include "core/dispatch.h"
#include "reports/distribucion.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace core::ui {
class FieldBinding;
}

namespace reports::ui {

class Campos;

// Registers the opener under the name the menu gives ("FRMREPORTE").
void registerDistribucion(core::Dispatcher& dispatcher);

class DistribucionForm : public QDialog {
public:
    DistribucionForm(core::Context& ctx, InformeDistribucion& logic, QWidget* parent = nullptr);
    ~DistribucionForm() override;
    QComboBox* nombre() const { return m_nombre; }
    QButtonGroup* group(std::string_view field) const;  // TIPO, AGRUPADO, VIGENCIAS
    QGroupBox* agrupado() const { return m_agrupado; }
    QLineEdit* box(std::string_view field) const;  // DESDE, HASTA
    QPushButton* aceptar() const { return m_aceptar; }

private:
    InformeDistribucion& m_logic;
    std::unique_ptr<Campos> m_campos;
    core::ui::FieldBinding* m_binding = nullptr;
    QComboBox* m_nombre = nullptr;
    QGroupBox* m_agrupado = nullptr;
    QPushButton* m_aceptar = nullptr;
};

}  // namespace reports::ui
