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

class SearchDialog : private Kelf4Host, private EstablishmentReceiver {
public:
    static constexpr std::string_view kCaption = "Buscar";
    static constexpr std::string_view kLabel = "Código a buscar";

    // Loading sets F4DE to "FICHAS", binds the box as frmbuscar.KELF41 and
    // receives the establishment lookup's choice for "FICHAS".
    SearchDialog(Session& session, Dialogs& dialogs, Targets& targets, RegisterView& reg,
                 std::filesystem::path dataFolder);
    ~SearchDialog() override;
    SearchDialog(const SearchDialog&) = delete;
    SearchDialog& operator=(const SearchDialog&) = delete;

    Kelf4& box() { return m_box; }
    // Leaving the box; false keeps the focus there.
    bool leaveBox() { return m_box.leave(); }
    // True once a code was found: the dialog closes.
    bool closed() const { return m_closed; }

private:
    Kelf4Check check() const override { return Kelf4Check::SearchDialog; }
    void positionRegister(std::string_view prefix) override;
    // The lookup opens on the code typed; its choice goes into the box, and
    // LAMATRICULA takes the trimmed code.
    std::string callerCode() const override { return m_box.text(); }
    void receive(const Establecimiento& e) override;

    Session& m_session;
    Targets& m_targets;
    RegisterView& m_register;
    Kelf4 m_box;
    FunctionSlot m_slot;
    ScreenBinding m_binding;
    bool m_closed = false;
};

}  // namespace core::lookups
