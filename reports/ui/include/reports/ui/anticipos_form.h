#pragma once
// The print of the liquidations paid with advances `anticipopagaliq`
// ("Impresión Liquidaciones pagadas"), modal: the registration box KELF41
// (F4, or Enter while empty, opens the establishment lookup under
// "FICHASLIQ"), "Imprimir" and "Salir". The screen hides while the layout is
// previewed.
#include <QDialog>
#include <memory>

#include "core/context.h"
#include "core/dispatch.h"
#include "core/lookups/kelf4.h"
#include "core/lookups/targets.h"
#include "reports/anticipos.h"

class QPushButton;

namespace core::ui {
class Kelf4Box;
}

namespace reports::ui {

void registerAnticipos(core::Dispatcher& dispatcher);

class AnticiposForm : public QDialog {
public:
    AnticiposForm(core::Context& ctx, core::lookups::Targets& targets, ImpresionAnticipos& logic,
                  QWidget* parent = nullptr);
    ~AnticiposForm() override;
    core::ui::Kelf4Box* box() const { return m_box; }
    QPushButton* imprimir() const { return m_imprimir; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Host;
    class Receiver;
    void openLookup();
    core::Context& m_ctx;
    core::lookups::Targets& m_targets;
    ImpresionAnticipos& m_logic;
    std::unique_ptr<Host> m_host;
    std::unique_ptr<core::lookups::Kelf4> m_kelf4;
    std::unique_ptr<Receiver> m_receiver;
    core::ui::Kelf4Box* m_box = nullptr;
    QPushButton* m_imprimir = nullptr;
};

}  // namespace reports::ui
