#pragma once
// The report definitions dialog `frmrecibo` ("Parametrizar recibo") over
// ICDISTRI: one definition at a time, its name and ten columns of concept
// codes separated by commas, moved through, added, edited, saved and deleted
// with the picture record bar. The boxes are editable only while adding or
// editing; F4 in a column box then opens the concept lookup, whose choice
// replaces the box's text or, after a comma, is appended to it. Escape while
// adding or editing drops the pending edits; otherwise it closes.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/lookups/targets.h"
#include "core/ports/dialogs.h"
#include "core/session.h"
#include "registry/picbtns.h"

namespace reports {

namespace recibo {
inline constexpr std::string_view kPantalla = "frmrecibo";
inline constexpr std::string_view kCaption = "Parametrizar recibo";
inline constexpr std::string_view kFormulario = "FRMRECIBO";
inline constexpr std::string_view kTabla = "ICDISTRI";
inline constexpr std::string_view kAyuda = "* Anteponga IN al concepto para el interés";
inline constexpr int kColumnas = 10;
// The boxes of "Columna 1" to "Columna 10", in column order.
inline constexpr std::array<std::string_view, kColumnas> kCajas = {
    "TEXT2", "TEXT4", "TEXT6", "TEXT8", "TEXT10", "TEXT3", "TEXT5", "TEXT7", "TEXT9", "TEXT11"};
}  // namespace recibo

class DefinicionesRecibo : public core::RecordBarHooks, public core::lookups::ConceptReceiver {
public:
    DefinicionesRecibo(core::Session& session, core::Dialogs& dialogs,
                       core::lookups::Targets& targets);
    ~DefinicionesRecibo() override;

    // Declares the lookup's variables and opens ICDISTRI on its first row.
    storage::Status abrir();
    registry::Picbtns& bar() { return *m_bar; }

    // The boxes: the shown definition, with the user's edits.
    std::string nombre;
    std::array<std::string, recibo::kColumnas> columnas;
    bool editable() const { return m_bar->editMode(); }

    // F4 in the box of column `columna` (1 to 10): false, and nothing set,
    // while browsing; else the lookup's variables point at that box and the
    // caller opens the concept lookup.
    bool prepararLookup(int columna);
    // Escape: drops the edits while adding or editing (false), else true:
    // the dialog closes.
    bool escape();

    // Told after every move, save and undo, to show the values again.
    std::function<void()> onShow;
    std::function<void()> onClose;

    // Record bar hooks.
    void show(const storage::Record& record) override;
    void collect(storage::Record& record) override;
    void close() override;
    // Concept lookup: the box of a column.
    core::lookups::Slot* conceptBox(int laposicion) override;

private:
    core::Session& m_session;
    core::lookups::Targets& m_targets;
    std::unique_ptr<registry::Picbtns> m_bar;
    std::array<std::unique_ptr<core::lookups::FunctionSlot>, recibo::kColumnas> m_slots;
    int m_iNombre = -1;
    std::array<int, recibo::kColumnas> m_iCol{};
};

}  // namespace reports
