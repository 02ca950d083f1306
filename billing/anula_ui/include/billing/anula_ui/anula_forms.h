#pragma once
// The screens of invoice annulment and reversal of movements, each bound to
// its logic (billing/anulacion.h, billing/reversion.h) and holding no rule of
// its own:
//  - AnulacionForm "Anulación de Factura" (`frmanular`, modal, on top): the
//    three read-only boxes, "Aceptar" and "Cancelar"; Esc cancels.
//  - ReversionForm "Reversar" (`frmreversar`, modeless): the option group,
//    "Matricula" (F4, or Enter while empty, opens the establishment lookup),
//    "Comprobante Desde" and "Comprobante Hasta" (Enter while empty opens the
//    voucher lookup), "Aceptar" and "Cancelar"; Esc closes it.
//  - PesquisaReversosForm "Reversar Movimientos" (`frmpesqrever`, modal): the
//    list of ICTRAIDR, "Aceptar" (or Enter in the list) and "Cancelar".
#include <QDialog>
#include <memory>

#include "billing/anulacion.h"
#include "billing/reversion.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/lookups/targets.h"

class QButtonGroup;
class QLineEdit;
class QPushButton;

namespace core::ui {
class LookupGrid;
class LookupModel;
}  // namespace core::ui

namespace billing::anula_ui {

class AnulacionForm : public QDialog {
public:
    // Takes an opened logic (its numbers drawn).
    AnulacionForm(std::unique_ptr<AnulacionFactura> logic, QWidget* parent = nullptr);
    ~AnulacionForm() override;
    QLineEdit* factura() const { return m_factura; }
    QLineEdit* fecha() const { return m_fecha; }
    QLineEdit* comprobante() const { return m_comprobante; }
    QPushButton* aceptar() const { return m_aceptar; }
    QPushButton* cancelar() const { return m_cancelar; }

private:
    std::unique_ptr<AnulacionFactura> m_logic;
    QLineEdit* m_factura = nullptr;
    QLineEdit* m_fecha = nullptr;
    QLineEdit* m_comprobante = nullptr;
    QPushButton* m_aceptar = nullptr;
    QPushButton* m_cancelar = nullptr;
};

class PesquisaReversosForm : public QDialog {
public:
    PesquisaReversosForm(core::Session& session, core::lookups::Targets& targets,
                         const std::filesystem::path& dataFolder, QWidget* parent = nullptr);
    ~PesquisaReversosForm() override;
    // Builds the list; false when it could not be built (the status says why).
    storage::Status abrir(std::string_view matricula, ProcesoReverso proceso);
    PesquisaReversos& logic() { return m_logic; }
    core::ui::LookupGrid* grid() const { return m_grid; }
    QPushButton* aceptar() const { return m_aceptar; }

private:
    void elegir();
    PesquisaReversos m_logic;
    core::ui::LookupModel* m_model = nullptr;
    core::ui::LookupGrid* m_grid = nullptr;
    QPushButton* m_aceptar = nullptr;
    QPushButton* m_cancelar = nullptr;
};

class ReversionForm : public QDialog {
public:
    // Takes an opened logic.
    ReversionForm(core::Context& ctx, core::lookups::Targets& targets,
                  std::unique_ptr<Reversion> logic, QWidget* parent = nullptr);
    ~ReversionForm() override;

    QButtonGroup* opciones() const { return m_opciones; }
    QLineEdit* matricula() const { return m_matricula; }
    QLineEdit* comprobante(int caja) const { return caja == 1 ? m_desde : m_hasta; }
    QPushButton* aceptar() const { return m_aceptar; }
    QPushButton* cancelar() const { return m_cancelar; }
    Reversion& logic() { return *m_logic; }

    void abrirEstablecimientos();
    void abrirComprobantes(int caja);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Receivers;
    void copiar();
    core::Context& m_ctx;
    core::lookups::Targets& m_targets;
    std::unique_ptr<Reversion> m_logic;
    std::unique_ptr<Receivers> m_receivers;
    QButtonGroup* m_opciones = nullptr;
    QLineEdit* m_matricula = nullptr;
    QLineEdit* m_desde = nullptr;
    QLineEdit* m_hasta = nullptr;
    QPushButton* m_aceptar = nullptr;
    QPushButton* m_cancelar = nullptr;
};

// KEL33: draws the numbers and shows the screen modally; nothing when the
// drawing was abandoned.
void abrirAnulacion(core::Context& ctx, QWidget* parent);
// KEL51: shows the screen modeless and returns; nothing when it cannot open.
ReversionForm* abrirReversion(core::Context& ctx, core::lookups::Targets& targets, QWidget* parent);

// Registers KEL33 and KEL51 with the dispatch.
void registerModules(core::Dispatcher& dispatcher);

}  // namespace billing::anula_ui
