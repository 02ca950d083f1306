#pragma once
// The corrections screen "CORRECIÓN" (instance `frmcorreciones`) without
// widgets: the billing screen (Facturacion) with the variant's policies.
// After the taxpayer declared another gross income, on his own initiative
// ("Autocorreción", kind "A") or after a summons ("Llamado", kind "L"), page
// 1 shows the activity rows of the year's first liquidation, each at no
// change, and each typed income becomes the difference with that row's
// earlier income; page 2 evaluates
// the sheet from the difference under the corrections policy (CORRE and
// INEXA from the year's billed tax); "Guardar" stores the correction's
// bases and, on page 2, posts the charges marked with the kind as a new
// invoice and voucher with instalments and hands them over.
//
// Promises, besides those of Facturacion:
//  - the difference keeps its sign: a lower declaration charges a credit,
//    never the amount of a higher one;
//  - a row is compared with the first-liquidation income of its own activity,
//    and a row not retyped changes nothing (it is not charged again);
//  - saving the same correction again (same kind and emission date) replaces
//    its bases, so one correction never leaves two sets;
//  - a save is one transaction; the screen is finished after it.
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "billing/facturacion.h"

namespace billing {

namespace textos_correcciones {
inline constexpr std::string_view kCaption = "CORRECIÓN";
inline constexpr std::string_view kAutocorreccion = "Autocorreción";
inline constexpr std::string_view kLlamado = "Llamado";
inline constexpr std::string_view kVlrLiquidado = "Vlr liquidado";
inline constexpr std::string_view kEscogerTipoPagina =
    "Debe escoger el tipo de correción que desea realizar";
inline constexpr std::string_view kEscogerTipoGuardar =
    "Debe escoger el tipo de Correción que desea realizar";
inline constexpr std::string_view kSinVencimientos =
    "No se han definido correctamente las fechas de Vencimiento\n"
    "en la opción parametrizar del menu Dodizo";
inline constexpr std::string_view kIntegrada = "Corrección Integrada Correctamente";
}  // namespace textos_correcciones

// The correction kind: "A" voluntary, "L" after a summons, empty while none.
enum class TipoCorreccion { Ninguna, Autocorreccion, Llamado };

class Correcciones : public Facturacion {
public:
    // Opens the screen as Facturacion::abrir does, with F4DE and NOMBRE
    // "CORRECIONES" and no correction kind.
    static storage::Result<std::unique_ptr<Correcciones>> abrir(core::Session& session,
                                                                core::Dialogs& dialogs,
                                                                core::ProcessRunner& runner);
    ~Correcciones() override;

    // The option group: sets g_modo ("A", "L") for the stored conditions.
    void fijarTipo(TipoCorreccion tipo);
    TipoCorreccion tipoCorreccion() const { return m_tipo; }
    // The sum of the year's first-liquidation income, rounded; read-only.
    const expr::Decimal& vlrLiquidado() const { return m_vlrLiquidado; }
    // A save ended the screen (the bases stored on page 1, or the posting).
    bool terminada() const { return m_terminada; }

    bool actividadEditable(int fila) const override;
    bool activarPagina2() override;
    bool guardar() override;
    core::lookups::Kelf4Check check() const override {
        return core::lookups::Kelf4Check::Corrections;
    }

private:
    Correcciones(core::Session& session, core::Dialogs& dialogs, core::ProcessRunner& runner);
    std::string marca() const;
    expr::Decimal anterior(std::string_view actividad) const;

    std::string_view selectorF4de() const override;
    std::shared_ptr<const PoliticaEvaluacion> politica() const override;
    storage::Result<std::vector<BaseLiquidacion>> basesCargadas(storage::Table& icliqbas) override;
    void despuesDeCargar() override;
    bool bloqueaLiquidado() const override { return false; }
    void habilitarCarga() override;
    bool calcularFila(BaseLiquidacion& b, bool desdeIngresos) override;
    std::vector<BaseLiquidacion> basesAGuardar() const override;
    storage::Status escribirBases(storage::Table& icliqbas,
                                  std::span<const BaseLiquidacion> bases) override;
    bool puedePostear() override { return true; }
    std::string identificacion(const storage::Table& icmae,
                               const storage::Record& establecimiento) const override;
    SitioNumeracion sitioNumeracion() const override { return SitioNumeracion::Correcciones; }
    int cuotasDelPosteo(const storage::Table& icmae,
                        const storage::Record& establecimiento) const override;
    bool vencimientosDefinidos() override;
    std::optional<expr::Decimal> montoACargar(const FilaHoja& f, expr::Decimal& arrastre,
                                              expr::Decimal& retencion) const override;
    EscritorCargo escritor() const override { return EscritorCargo::Correccion; }
    std::string marcaCorreccion() const override { return marca(); }
    std::string_view mensajeIntegrada() const override;

    TipoCorreccion m_tipo = TipoCorreccion::Ninguna;
    expr::Decimal m_vlrLiquidado;
    // The first-liquidation income of each activity (trimmed code).
    std::map<std::string, expr::Decimal, std::less<>> m_anteriores;
    bool m_terminada = false;
};

}  // namespace billing
