/*
 * Opens the generic lookup dialog from the box's key handler when txtf4Dialog returns a setup, and
 * otherwise lets the line edit have the key. The slot presents the box's text to the lookup code
 * as a value that can be read and written.
 */
#include "lookup_text_box.h"

#include <QKeyEvent>

#include "core/lookups/generic_lookup.h"
#include "lookup_forms.h"

namespace core::ui {

// The slot's lambdas capture this, so it must not be used once the box is gone. A value that is
// not text empties the box.
Txtf4Box::Txtf4Box(Session& session, Dialogs& dialogs, lookups::Targets& targets,
                   std::filesystem::path dataFolder, const QString& name, QWidget* parent)
    : QLineEdit(parent),
      m_session(session),
      m_dialogs(dialogs),
      m_targets(targets),
      m_folder(std::move(dataFolder)),
      m_slot(
          [this] { return expr::Value(fromQ(text())); },
          [this](const expr::Value& v) { setText(toQ(v.isText() ? v.text() : std::string())); }) {
    setObjectName(name);
}

void Txtf4Box::keyPressEvent(QKeyEvent* e) {
    bool key = e->key() == Qt::Key_F4 || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (key) {
        auto setup = lookups::txtf4Dialog(m_session.text(lookups::var::kF4de), fromQ(objectName()),
                                          fromQ(text()));
        if (setup) {
            // The key is used up by the opening.
            e->accept();
            GenericLookupForm dlg(m_session, m_dialogs, m_targets, m_folder, std::move(*setup),
                                  window());
            dlg.exec();
            return;
        }
    }
    QLineEdit::keyPressEvent(e);
}

}  // namespace core::ui
