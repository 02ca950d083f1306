#pragma once
// The certificate screens, modeless, each bound to its logic (reports/
// pazsalvo.h) and holding no rule of its own:
//  - PazSalvoForm "Paz y Salvo" (`frmpazsalvo`): "Cuenta", where Enter or F4
//    in the empty box opens the establishment lookup (selector PAZ, the
//    screen named FRMPAZ), "Nombre del informe", "Recibo de Caja", "Fecha
//    del Recibo" and "Aceptar". Esc closes it; closing saves the layout name.
//  - ConsecutivoPazSalvoForm "Consecutivo Paz y Salvo" (`frmconsesalvo`):
//    the two number boxes, the fee box (a click, or Enter or Space on it,
//    says where the fee is edited), "Presentación " and "Aceptar" and
//    "Cancelar".
#include <QDialog>
#include <memory>
#include <string_view>

#include "core/context.h"
#include "core/lookups/establishment_lookup.h"
#include "core/lookups/targets.h"
#include "core/ui/field_binding.h"
#include "reports/pazsalvo.h"

class QButtonGroup;
class QLineEdit;
class QPushButton;

namespace reports::ui {

class PazSalvoForm : public QDialog {
public:
    // Takes ownership of an opened logic.
    PazSalvoForm(core::Context& ctx, core::lookups::Targets& targets,
                 std::unique_ptr<PazSalvo> logic, QWidget* parent = nullptr);
    ~PazSalvoForm() override;

    // CUENTA, INFORME, RECIBO, FECHA.
    QLineEdit* box(std::string_view field) const;
    QPushButton* aceptar() const { return m_aceptar; }
    void openLookup();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int r) override;

private:
    class Source;
    class Receiver;
    core::Context& m_ctx;
    core::lookups::Targets& m_targets;
    std::unique_ptr<PazSalvo> m_logic;
    std::unique_ptr<Source> m_source;
    std::unique_ptr<Receiver> m_receiver;
    core::ui::FieldBinding* m_binding = nullptr;
    QPushButton* m_aceptar = nullptr;
};

class ConsecutivoPazSalvoForm : public QDialog {
public:
    ConsecutivoPazSalvoForm(core::Context& ctx, std::unique_ptr<ConsecutivoPazSalvo> logic,
                            QWidget* parent = nullptr);
    ~ConsecutivoPazSalvoForm() override;

    QLineEdit* inicial() const { return m_inicial; }
    QLineEdit* valor() const { return m_valor; }
    QLineEdit* actual() const { return m_actual; }
    QButtonGroup* opciones() const { return m_opciones; }
    QPushButton* aceptar() const { return m_aceptar; }
    QPushButton* cancelar() const { return m_cancelar; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void volver(QWidget* w);
    std::unique_ptr<ConsecutivoPazSalvo> m_logic;
    QLineEdit* m_inicial = nullptr;
    QLineEdit* m_valor = nullptr;
    QLineEdit* m_actual = nullptr;
    QButtonGroup* m_opciones = nullptr;
    QPushButton* m_aceptar = nullptr;
    QPushButton* m_cancelar = nullptr;
};

// Opens the screens modeless over the active window (nothing when the logic
// refuses to open).
void abrirPazSalvo(core::Context& ctx, core::lookups::Targets& targets);
void abrirConsecutivoPazSalvo(core::Context& ctx);

}  // namespace reports::ui
