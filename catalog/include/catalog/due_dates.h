#pragma once
// "Fechas de Vencimiento para la Liquidación" (frmfecven): the instalment due
// dates of ICFCHVEN, one row per instalment ("No. Cuota", never edited) with
// its date ("Fecha de Vencimiento"). Beside the grid a month calendar shows
// the working date at first and then the current row's date; choosing a day
// stores it as the current row's date. Every edit is stored at once.
// ICFCHVEN holds one year's dates at a time; the screen refuses nothing.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/context.h"
#include "expr/value.h"
#include "storage/status.h"

namespace catalog {

inline constexpr std::string_view kIcfchven = "ICFCHVEN";

class FechasVencimiento {
public:
    struct Fila {
        uint32_t recno = 0;
        int cuota = 0;
        expr::Date vence;  // empty when no date is set
    };

    explicit FechasVencimiento(core::Context& ctx) : m_ctx(ctx) {}

    // Reads the visible rows in the table's order; the first is current and
    // the calendar shows the working date. A failure is shown and returned.
    storage::Status open();
    const std::vector<Fila>& filas() const { return m_filas; }
    std::optional<int> actual() const { return m_actual; }
    // Moving to a row: the calendar shows its date (the one it showed when
    // the row has none).
    void setActual(int fila);
    expr::Date calendario() const { return m_calendario; }

    // Stores a row's date (an empty date clears it). false with a message
    // when it cannot be written.
    bool setFecha(int fila, const expr::Date& d);
    // A day chosen in the calendar: the current row's date.
    bool elegirDia(const expr::Date& d);

private:
    core::Context& m_ctx;
    std::vector<Fila> m_filas;
    std::optional<int> m_actual;
    expr::Date m_calendario;
};

}  // namespace catalog
