#pragma once
// The logic of the start-up toolbar: the working date control and the four
// buttons. The form (core/ui) binds the widgets to these methods.
#include <string>

#include "core/context.h"
#include "core/dispatch.h"
#include "expr/value.h"

namespace core {

class StartupToolbar {
public:
    StartupToolbar(Context& ctx, Dispatcher& dispatcher) : m_ctx(ctx), m_dispatcher(dispatcher) {}

    // At creation: the control takes today's date (the session's clock) and
    // the working date is set from it. Returns the control's value.
    expr::Date create();
    // The user changed the control: g_fecha, g_periodo, g_fec_fc and g_fec_ca.
    void dateChanged(const expr::Date& d);
    // Button 1 to 4 (1-based).
    void press(int button);
    // Button 4: a file-open dialog over report layouts, prompt "Reportes",
    // starting in the data folder; a picked layout is previewed. The data
    // folder stays the current folder whatever the user does.
    void pickReport();

    static constexpr const char* kReportFilter = "Reportes (*.rpt *.RPT)";

private:
    Context& m_ctx;
    Dispatcher& m_dispatcher;
};

}  // namespace core
