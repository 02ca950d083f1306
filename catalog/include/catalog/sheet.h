#pragma once
// The assessment sheet ICMLQPRV as the editor works on it: a work table
// `temtabla` in the data folder, built from the sheet ordered by renglon and
// held for exclusive use while the editor is open, so a second workstation
// is told the sheet is being edited. Inserting and deleting rows keeps
// renglon consecutive; "Guardar y Salir" replaces the whole sheet in one
// transaction, so a fault leaves the old sheet whole.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports/dialogs.h"
#include "storage/folder.h"

namespace catalog {

inline constexpr std::string_view kTemtabla = "temtabla";

// The 21 fields of the work table, in order (the grid shows the first 20).
const std::vector<std::string_view>& sheetWorkFields();

class Hoja {
public:
    Hoja(core::Dialogs& dialogs, std::filesystem::path dataFolder);
    ~Hoja();
    Hoja(const Hoja&) = delete;
    Hoja& operator=(const Hoja&) = delete;

    // Builds the work table from ICMLQPRV (replacing an earlier one) and
    // opens it for exclusive use. Locked when another workstation has it.
    storage::Status build();
    storage::Table* work() const { return m_work.get(); }

    // The work table's rows in renglon order (recnos).
    storage::Result<std::vector<uint32_t>> rows();
    // "Nuevo" after the row `recno` (0: on an empty sheet): returns the new
    // row's recno.
    storage::Result<uint32_t> insertAfter(uint32_t recno);
    // "Eliminar" of the row `recno` (the question is the caller's).
    storage::Status remove(uint32_t recno);

    // "Guardar y Salir": replaces ICMLQPRV by the work table's rows, then
    // gives the budget advice. A fault shows "Error Nº: " and that nothing
    // was done, and returns the fault; the old sheet stays whole.
    storage::Status save();
    // Esc: the work table is closed without writing anything back.
    void close();

private:
    storage::Status shift(int from, int delta);
    storage::Status advice();
    int renglonOf(const storage::Record& r) const;

    core::Dialogs& m_dialogs;
    std::filesystem::path m_path;
    std::unique_ptr<storage::DataFolder> m_folder;
    std::unique_ptr<storage::Table> m_work;
    int m_fRenglon = -1;
};

}  // namespace catalog
