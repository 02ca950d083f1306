#pragma once
// The dispatch of module codes: every menu bar and toolbar button that names
// a code hands it to callmodulo, which runs the routine registered for it.
// Later subsystems register the routines of their screens; a code without an
// entry does nothing. The core itself registers KEL42, KEL52 and KEL53.
//
// Beside it: the direct openers of the report and process bars that open a
// screen or preview a report layout without a code (registered the same way
// by the subsystems that own them), the code validator VALICOD and the debug
// hook ALTD.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"

namespace core {

// One row of the module code table: what the code opens and how.
struct ModuleInfo {
    std::string_view code;      // "KEL11"
    std::string_view module;    // routine module the code belongs to
    std::string_view form;      // screen class, empty for processes
    std::string_view instance;  // process-wide instance name, empty when none
    std::string_view title;     // window title, empty when none
    bool modal = true;          // false: the dispatch returns at once
};
const std::vector<ModuleInfo>& moduleTable();
const ModuleInfo* findModule(std::string_view code);

class Dispatcher {
public:
    using Routine = std::function<void(Context&)>;
    // Refuses a code (the login's permission flags); it tells the user itself.
    using Gate = std::function<bool(std::string_view code)>;

    // Becomes the context's dispatcher when it has none yet.
    explicit Dispatcher(Context& ctx);
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Registers (or replaces) the routine of a module code.
    void registerModule(std::string_view code, Routine routine);
    bool hasModule(std::string_view code) const;

    // Runs the code's routine and returns when it returns. While it runs the
    // session variable `modulo` holds the code; afterwards it is removed, so a
    // modeless screen that reads it after its creation finds nothing.
    void callmodulo(std::string_view modulo);

    void setGate(Gate gate) { m_gate = std::move(gate); }

    // Direct openers of menu bars that name no code ("FRMREPORTE",
    // "frmcaja", "informes\\establecimientos", "recaudo_banco" ...).
    void registerDirect(std::string_view name, Routine routine);
    bool hasDirect(std::string_view name) const;
    void openDirect(std::string_view name);  // nothing when not registered

    // The report preview the toolbar's report picker hands a layout to.
    using Preview = std::function<void(Context&, const std::string& layout)>;
    void setReportPreview(Preview p) { m_preview = std::move(p); }
    void previewReport(const std::string& layout);

    Context& context() { return m_ctx; }

private:
    Context& m_ctx;
    std::map<std::string, Routine> m_modules;  // upper-case code
    std::map<std::string, Routine> m_direct;   // upper-case name
    Gate m_gate;
    Preview m_preview;
};

// Registers the routines the core owns: KEL42, KEL52 and KEL53.
void registerCoreModules(Dispatcher& d);

// True when every character is 0-9 or A-Z (an empty text is valid); else
// shows "Código Inválido, ..." with a stop icon and returns false.
bool VALICOD(std::string_view codigo, Dialogs& dialogs);

// The debug hook. It does nothing and never stops the program.
void ALTD();
void ALTD(bool activar);

// KEL42: copies every row of ICMAE into a new table ICMAETEMPO of the data
// folder, replacing it. Returns the storage outcome.
storage::Status KEL42(Context& ctx);

}  // namespace core
