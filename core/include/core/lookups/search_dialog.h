#pragma once
// The register's search dialog `frmbuscar` (window "Buscar"): one
// registration-code box whose check positions the register on the first
// establishment, in the register's current order, whose code begins with the
// text, refreshes the register and closes the dialog.
#include <filesystem>
#include <string_view>

#include "core/lookups/kelf4.h"
#include "core/lookups/targets.h"

namespace core::lookups {

// What the dialog needs of the register screen.
class RegisterView {
public:
    virtual ~RegisterView() = default;
    virtual void positionOnPrefix(std::string_view prefix) = 0;  // current order
    virtual void refresh() = 0;
};

class SearchDialog : private Kelf4Host {
public:
    static constexpr std::string_view kCaption = "Buscar";
    static constexpr std::string_view kLabel = "Código a buscar";

    // Loading sets F4DE to "FICHAS" and binds the box as frmbuscar.KELF41.
    SearchDialog(Session& session, Dialogs& dialogs, Targets& targets, RegisterView& reg,
                 std::filesystem::path dataFolder);

    Kelf4& box() { return m_box; }
    // Leaving the box; false keeps the focus there.
    bool leaveBox() { return m_box.leave(); }
    // True once a code was found: the dialog closes.
    bool closed() const { return m_closed; }

private:
    Kelf4Check check() const override { return Kelf4Check::SearchDialog; }
    void positionRegister(std::string_view prefix) override;

    RegisterView& m_register;
    Kelf4 m_box;
    FunctionSlot m_slot;
    ScreenBinding m_binding;
    bool m_closed = false;
};

}  // namespace core::lookups
