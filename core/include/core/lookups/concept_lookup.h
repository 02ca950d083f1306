#pragma once
// The concept lookup `frmf4con` (window "Conceptos Definidos"): the concepts
// of ICCONCEP; Enter writes the chosen code, with F4CONCEPTO set, into the box
// that the receiver bound under NOMFORMULARIO offers for LAPOSICION (a report
// definition's column box, the opening-balances capture's concept cell), or,
// with F4CONCEPTO false, into the assessment sheet row being edited.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lookups/targets.h"
#include "core/session.h"
#include "storage/status.h"

namespace core::lookups {

class ConceptLookup {
public:
    static constexpr std::string_view kCaption = "Conceptos Definidos";
    static constexpr std::string_view kHeaderCodigo = "Código ";  // with its trailing blank
    static constexpr std::string_view kHeaderDescripcion = "Descripción";

    struct Row {
        std::string codcon;
        std::string descripcio;
    };

    ConceptLookup(Session& session, Targets& targets, std::filesystem::path dataFolder);
    storage::Status open();  // reads the list; the first row is current

    int rowCount() const { return static_cast<int>(m_rows.size()); }
    const Row& row(int position) const { return m_rows[static_cast<size_t>(position)]; }
    std::optional<int> current() const { return m_current; }
    void setCurrent(std::optional<int> position);

    // Enter: writes the choice; the window then closes. Esc writes nothing.
    void aceptar();

private:
    Session& m_session;
    Targets& m_targets;
    std::filesystem::path m_folder;
    std::vector<Row> m_rows;
    std::optional<int> m_current;
};

// The concepts of ICCONCEP (codcon, descripcio), not deleted, stored order.
storage::Result<std::vector<ConceptLookup::Row>> readConcepts(
    const std::filesystem::path& dataFolder);

}  // namespace core::lookups
