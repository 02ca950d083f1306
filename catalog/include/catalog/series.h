#pragma once
// "Parametrización de Consecutivos" (frmconse): the number series of the
// working year in ICCONSEC, one row per year (periodo = g_periodo) with the
// next invoice, accounting-note and income-receipt numbers. The readers
// compare them as text with numbers of the form "IC" + six digits, so a
// number is stored only in that form; an empty number stays empty.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "storage/status.h"

namespace catalog {

inline constexpr std::string_view kIcconsec = "ICCONSEC";

// "IC" followed by exactly six digits.
bool numeroSerieValido(std::string_view numero);

class Consecutivos {
public:
    // The three boxes, in the screen's order.
    enum Campo { Factura = 0, Nota = 1, Ingreso = 2 };
    static constexpr std::array<std::string_view, 3> kEtiquetas{
        "Primer Número de Factura", "Primer Número Nota de Contabilidad",
        "Primer Número de Comprobante de Ingreso"};
    struct Numeros {
        std::string numfc;  // Factura
        std::string numnc;  // Nota
        std::string numin;  // Ingreso
        std::string& operator[](Campo c) {
            return c == Factura ? numfc : c == Nota ? numnc : numin;
        }
    };

    explicit Consecutivos(core::Context& ctx) : m_ctx(ctx) {}

    // The working year's numbers (empty when the year has no row). A
    // failure is shown and returned.
    storage::Status open();
    const Numeros& numeros() const { return m_numeros; }
    bool tieneFila() const { return m_tieneFila; }

    // "Salir": the values trimmed. All three empty: "No definió los números
    // para consecutivos" and the screen stays open. A number not of the form
    // "IC" + six digits is refused with a message. Otherwise the working
    // year's row is updated, or inserted when the year has none; true: the
    // screen closes. On a refusal campoRechazado() names the box to focus.
    bool salir(Numeros valores);
    std::optional<Campo> campoRechazado() const { return m_rechazado; }

private:
    core::Context& m_ctx;
    Numeros m_numeros;
    bool m_tieneFila = false;
    std::optional<Campo> m_rechazado;
};

}  // namespace catalog
