#pragma once
// The accounting hand-over as the posting screens use it (billing, and later
// corrections). Its own file, because the hand-over's line type and the
// ledger's movement type share the name Movimiento: callers pass ICTRAKEL
// rows as stored records and never see the hand-over's types.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/ports/dialogs.h"
#include "core/ports/process_runner.h"
#include "core/session.h"
#include "storage/status.h"
#include "storage/table.h"

namespace billing::entrega {

// The month test of the billing and corrections sites: true when the month
// is on line or the build makes no test (the stop message shown otherwise).
bool mesEnLinea(const core::Session& session, core::Dialogs& dialogs, std::string_view mm);

// Adds the establishment (its ICMAE row) to the accounting program's
// directory of persons when missing. `identificacion` fills direc4. A data
// folder without the directory adds nothing.
storage::Status agregarTercero(const core::Session& session, const storage::Table& icmae,
                               const storage::Record& establecimiento,
                               std::string_view identificacion);

// One posting's staging, holding the data-folder lock it was given.
class Entrega {
public:
    static storage::Result<std::unique_ptr<Entrega>> iniciar(const core::Session& session,
                                                             storage::FolderLock bloqueo);
    ~Entrega();
    // Stages the pair of a charge row of ICTRAKEL; `nit` the establishment's
    // identification number as the screen shows it.
    storage::Status cargo(const storage::Table& ictrakel, const storage::Record& fila,
                          std::string_view nit);
    // After the commit: the hand-over when the site runs the program (the
    // working year is the calendar year). false when it failed (the user
    // told); true when posted, or left staged for a later hand-over.
    bool entregar(const core::Session& session, core::ProcessRunner& runner, core::Dialogs& dialogs,
                  std::string_view mm);

private:
    struct Impl;
    explicit Entrega(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace billing::entrega
