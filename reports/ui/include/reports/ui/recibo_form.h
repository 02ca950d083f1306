#pragma once
// The report definitions dialog `frmrecibo` ("Parametrizar recibo"),
// modeless: "Nombre del Informe", "Columna 1" to "Columna 10" with F4 for
// the concept lookup while adding or editing, the hint, and the picture
// record bar. Escape reverts while adding or editing, else closes.
#include <QDialog>
#include <array>
#include <memory>

#include "core/context.h"
#include "core/dispatch.h"
#include "core/lookups/targets.h"
#include "reports/recibo.h"

class QLineEdit;

namespace registry::ui {
class PicbtnsBar;
}

namespace reports::ui {

// Registers the opener under the name the parameters screen uses.
void registerRecibo(core::Dispatcher& dispatcher);

class ReciboForm : public QDialog {
public:
    // Opens ICDISTRI; status() tells whether it could.
    ReciboForm(core::Context& ctx, core::lookups::Targets& targets, QWidget* parent = nullptr);
    ~ReciboForm() override;
    const storage::Status& status() const { return m_status; }
    QLineEdit* nombre() const { return m_nombre; }
    QLineEdit* columna(int n) const { return m_columnas[static_cast<size_t>(n - 1)]; }  // 1..10
    registry::ui::PicbtnsBar* bar() const { return m_bar; }
    DefinicionesRecibo& logic() { return m_logic; }
    void openLookup(int columna);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void mostrar();
    core::Context& m_ctx;
    core::lookups::Targets& m_targets;
    DefinicionesRecibo m_logic;
    storage::Status m_status;
    QLineEdit* m_nombre = nullptr;
    std::array<QLineEdit*, recibo::kColumnas> m_columnas{};
    registry::ui::PicbtnsBar* m_bar = nullptr;
    bool m_mostrando = false;
};

}  // namespace reports::ui
