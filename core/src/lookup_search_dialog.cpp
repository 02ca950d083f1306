/*
 * Connects a search box to the establishment lookup by registering itself as the receiver for its
 * selector. A chosen establishment's code goes to both the session and the box, and a search
 * prefix moves the register.
 */
#include "core/lookups/search_dialog.h"

#include "core/text.h"

namespace core::lookups {

SearchDialog::SearchDialog(Session& session, Dialogs& dialogs, Targets& targets, RegisterView& reg,
                           std::filesystem::path dataFolder)
    : m_session(session),
      m_targets(targets),
      m_register(reg),
      m_box(session, dialogs, *this, std::move(dataFolder)),
      m_slot(
          [this] { return expr::Value(m_box.text()); },
          [this](const expr::Value& v) { m_box.setText(v.isText() ? v.text() : std::string()); }),
      m_binding(targets, std::string(screen::kFrmbuscar)) {
    session.set(var::kF4de, std::string(f4de::kFichas));
    m_binding.bind(std::string(ctl::kKelf41), &m_slot);
    m_targets.bindReceiver(f4de::kFichas, this);
}

SearchDialog::~SearchDialog() {
    // Unregisters only if this dialog is still the registered one, so another bound since under
    // the same selector is kept.
    if (m_targets.receiver(f4de::kFichas) == this) m_targets.bindReceiver(f4de::kFichas, nullptr);
}

void SearchDialog::receive(const Establecimiento& e) {
    const std::string code = text::trimmed(e.matricula);
    m_session.set(var::kLamatricula, code);
    m_box.setText(code);
}

void SearchDialog::positionRegister(std::string_view prefix) {
    // The position is set before the refresh, so the redraw shows it.
    m_register.positionOnPrefix(prefix);
    m_register.refresh();
    m_closed = true;
}

}  // namespace core::lookups
