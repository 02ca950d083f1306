/*
 * Loads the code and description of the ICCONCEP records into memory and hands the chosen code to
 * the screen that asked for it. open() has to succeed first, since it fills the rows and selects
 * the first one. On acceptance a session flag picks the route: a box supplied by a concept
 * receiver, or cells of the assessment sheet reached through Targets.
 */
#include "core/lookups/concept_lookup.h"

#include "core/lookups/table_access.h"
#include "core/lookups/text_match.h"

namespace core::lookups {

storage::Result<std::vector<ConceptLookup::Row>> readConcepts(
    const std::filesystem::path& dataFolder) {
    auto t = openShared(dataFolder, "ICCONCEP");
    if (!t) return t.status();
    int fCod = t.value()->fieldIndex("codcon");
    int fDes = t.value()->fieldIndex("descripcio");
    std::vector<ConceptLookup::Row> rows;
    for (auto c = t.value()->scan(); c.valid();) {
        // A column the table lacks reads as empty text, so the record is still listed.
        expr::Value cod = fCod >= 0 ? c.get(fCod) : expr::Value(std::string());
        expr::Value des = fDes >= 0 ? c.get(fDes) : expr::Value(std::string());
        rows.push_back(
            {cod.isText() ? cod.text() : std::string(), des.isText() ? des.text() : std::string()});
        STORAGE_TRY(c.next());
    }
    return rows;
}

ConceptLookup::ConceptLookup(Session& session, Targets& targets, std::filesystem::path dataFolder)
    : m_session(session), m_targets(targets), m_folder(std::move(dataFolder)) {}

storage::Status ConceptLookup::open() {
    auto rows = readConcepts(m_folder);
    if (!rows) return rows.status();
    // The old rows are replaced only after a successful read, so a failed reopening keeps them.
    m_rows = std::move(rows.value());
    m_current = m_rows.empty() ? std::nullopt : std::optional<int>(0);
    return {};
}

void ConceptLookup::setCurrent(std::optional<int> position) {
    // A position outside the list clears the selection instead of being clamped; aceptar() then
    // does nothing.
    if (position && (*position < 0 || *position >= rowCount())) position.reset();
    m_current = position;
}

void ConceptLookup::aceptar() {
    if (!m_current) return;
    const Row& r = row(*m_current);
    const std::string code = text::trimmedRight(r.codcon);

    if (m_session.logical(var::kF4concepto)) {
        ConceptReceiver* receiver = m_targets.conceptReceiver(m_session.text(var::kNomformulario));
        Slot* box = receiver ? receiver->conceptBox(m_session.integer(var::kLaposicion)) : nullptr;
        // Without a receiver or box the choice is dropped; the assessment sheet is not tried
        // instead.
        if (!box) return;
        // A comma in the text means "add to the list"; the user types the comma.
        expr::Value v = box->value();
        std::string now = v.isText() ? v.text() : std::string();
        // With code B02, a box holding "A01," becomes "A01,B02", while one holding "A01" is
        // replaced by "B02".
        box->setValue(text::contains(now, ",") ? text::trimmed(now) + code : code);
        return;
    }

    // The assessment sheet: a formula row gets the code added to its formula,
    // a concept row takes the concept and shows its description.
    const std::string tabla(screen::kFrmtabla);
    std::string actividad = m_targets.readText({tabla, std::string(ctl::kTemtablaActividad)});
    std::string result;
    if (text::contains(actividad, "=")) {
        // For code B02, "=A01+" becomes "=A01+B02", and the separate concept control stays
        // untouched.
        result = text::trimmed(actividad) + code;
    } else {
        m_targets.write({tabla, std::string(ctl::kTemtablaCodcon)}, code);
        result = text::trimmed(r.descripcio);
    }
    m_targets.write({tabla, gridCell(2)}, result);
}

}  // namespace core::lookups
