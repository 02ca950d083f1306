#pragma once
// "Entidades Bancarias para Depósito" (frmebade): the collecting entities of
// ICEBADE in a grid of five columns, "Tipo" ("FE" cash and cheques, "DP"
// deposits, "TJ" cards), "Código" (an account of the chart), "Nombre",
// "Cuenta" and "Recibo". Every edit is stored at once; deleted rows are
// hidden. The account lookup, opened by F4 in "Código", writes the chosen
// bank account and its name into the current row through the targets
// (Frmebade, grid columns 2 and 3) while the screen is open.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/lookups/targets.h"
#include "storage/status.h"

namespace catalog {

inline constexpr std::string_view kIcebade = "ICEBADE";
inline constexpr std::array<std::string_view, 3> kTiposEntidad{"FE", "DP", "TJ"};

class Bancos {
public:
    struct Fila {
        uint32_t recno = 0;
        std::string tipo;
        std::string codigo;
        std::string nombre;
        std::string cuenta;
        bool recibo = false;
    };

    Bancos(core::Context& ctx, core::lookups::Targets& targets);

    // Reads the visible rows; the first is current. A failure is shown.
    storage::Status open();
    const std::vector<Fila>& filas() const { return m_filas; }
    std::optional<int> actual() const { return m_actual; }
    void setActual(int fila);

    // "Primero", "Anterior", "Siguiente", "Ultimo".
    void primero();
    void anterior();
    void siguiente();
    void ultimo();
    // "Nuevo": appends an empty row and makes it current (the form puts the
    // focus on its "Código").
    bool nuevo();
    // "Eliminar": marks the current row deleted without asking; the previous
    // row becomes current (the first remaining one when it was the first).
    bool eliminar();

    // Edits of the current row, stored at once. A "Tipo" other than the
    // three is refused.
    bool setTipo(std::string_view tipo);
    bool setNombre(std::string_view nombre);
    bool setCuenta(std::string_view cuenta);
    bool setRecibo(bool recibo);

    // "Código": entering the cell remembers its value; leaving it with a
    // different, not empty code checks it against the chart (a summary
    // account or a code the chart lacks is refused: false, the focus stays
    // in the cell and nothing is stored). A code the lookup put there is not
    // examined.
    void entrarCodigo();
    bool salirCodigo(std::string_view codigo);

    // F4 in "Código": the screen is in a lookup (F4 true), F4DE empty and
    // gridcolumna names the entities' code cell; the caller then opens the
    // account lookup and calls finBusqueda() when it closes.
    void prepararBusqueda();
    void finBusqueda();

private:
    class Celda : public core::lookups::Slot {
    public:
        Celda(Bancos& b, int columna) : m_bancos(b), m_columna(columna) {}
        expr::Value value() const override;
        void setValue(const expr::Value& v) override;

    private:
        Bancos& m_bancos;
        int m_columna;
    };

    Fila* fila();
    const Fila* fila() const;
    bool guardar(const Fila& f);

    core::Context& m_ctx;
    std::vector<Fila> m_filas;
    std::optional<int> m_actual;
    std::string m_codigoAlEntrar;
    bool m_enBusqueda = false;
    Celda m_celdaCodigo{*this, 2};
    Celda m_celdaNombre{*this, 3};
    core::lookups::ScreenBinding m_binding;
};

}  // namespace catalog
