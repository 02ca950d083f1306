#pragma once
// The lookup text box `txtf4`: F4, or Enter, in the empty box opens the
// generic lookup dialog that F4DE and the box's name select (the entity and
// bank boxes of the payment-means dialogs, the invoice format box); with text
// in the box, or another selector, both keys act as in a plain box.
#include <QLineEdit>
#include <filesystem>

#include "core/lookups/targets.h"
#include "core/ports/dialogs.h"
#include "core/session.h"

namespace core::ui {

class Txtf4Box : public QLineEdit {
public:
    // `name` is the box's control name ("mitextbox1", "Txtf41" ...).
    Txtf4Box(Session& session, Dialogs& dialogs, lookups::Targets& targets,
             std::filesystem::path dataFolder, const QString& name, QWidget* parent = nullptr);
    // The slot through which the dialog writes into this box.
    lookups::Slot& slot() { return m_slot; }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    Session& m_session;
    Dialogs& m_dialogs;
    lookups::Targets& m_targets;
    std::filesystem::path m_folder;
    lookups::FunctionSlot m_slot;
};

}  // namespace core::ui
