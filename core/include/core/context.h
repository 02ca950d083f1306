#pragma once
// What the core's routines and every screen work with: the process-wide
// settings, the ports and the main workspace. One Context is built by the
// program's entry (app/) and handed on; tests build theirs with fakes.
#include "core/install_settings.h"
#include "core/ports/dialogs.h"
#include "core/ports/process_runner.h"
#include "core/session.h"
#include "core/shell.h"
#include "core/workspace.h"

namespace core {

class Dispatcher;
class ReportViewer;
namespace lookups {
class Targets;
}

struct Context {
    Session& session;
    Dialogs& dialogs;
    ProcessRunner& runner;
    Workspace& workspace;
    const InstallSettings* install = nullptr;  // pad and key of the password encoding
    Shell* shell = nullptr;                    // the main window, once it exists
    Dispatcher* dispatcher = nullptr;          // callmodulo, for screens that dispatch
    lookups::Targets* targets =
        nullptr;                     // where lookups write their choice (core/lookups/targets.h)
    ReportViewer* viewer = nullptr;  // the report preview (core/ports/report_viewer.h)
};

}  // namespace core
