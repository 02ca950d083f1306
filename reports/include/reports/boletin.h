#pragma once
// The bulletin of debtors to the state `deudoresmorosos` ("Deudores Morosos
// del Estado  - Rerirezar o Zedadeze"): the open debt of every establishment
// that owes, valued at the working date into `deudasRoraz`, summed per owner
// and written, for the kind of person chosen, as `BoletinMorososRoraz` with
// `boletinI` (natural persons) or `boletijI` (juridical persons). Nothing is
// printed or posted.
//
// The valuation is the debt engine of the payments (payments/valoracion.h)
// under PoliticaBoletin: every establishment at the working date, each
// amount counted once (a debt row per invoice with its own interest, the
// prompt-payment discount on the row it was computed from, each debt row
// paired with the concept row of its own year and due date).
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/ports/dialogs.h"
#include "core/session.h"
#include "payments/valoracion.h"
#include "reports/informe.h"
#include "storage/status.h"
#include "storage/table.h"

namespace payments {
class TablasDeValoracion;
}

namespace reports {

namespace boletin {
inline constexpr std::string_view kPantalla = "deudoresmorosos";
inline constexpr std::string_view kCaption = "Deudores Morosos del Estado  - Rerirezar o Zedadeze";
inline constexpr std::string_view kTipo = "Tipo de Reportes";
inline constexpr std::string_view kOpciones[6] = {
    "Morosos Personas Naturales",      "Morosos Personas Jurídicas",
    "Retiros Persona Natural",         "Retiros Personas Jurídicas",
    "Incumplimientos Persona Natural", "Incumplimientos Persona Jurídica"};
inline constexpr std::string_view kDeudas = "deudasRoraz";
inline constexpr std::string_view kBoletin = "BoletinMorososRoraz";
inline constexpr std::string_view kNaturales = "boletinI";
inline constexpr std::string_view kJuridicas = "boletijI";
// The end box: three lines separated by carriage returns.
inline constexpr std::string_view kGenerado =
    "         Reporte Generado Satisfactoriamente        \r"
    "      Si tiene el Programa de Impuesto Predial...   \r"
    "    Por favor Generar el MISMO Reporte en ese Módulo";
inline constexpr std::string_view kReciboEnUso =
    "La tabla ICRECIBO está tomada por la pantalla de pagos de otra estación de trabajo.\n"
    "El boletín de deudores no puede abrirse mientras tanto.";
}  // namespace boletin

// The bulletin's differences from the payments screen's valuation.
class PoliticaBoletin : public payments::PoliticaValoracion {
public:
    bool restableceTipoLiquidacion() const override { return false; }
    bool avisaSinMovimientos() const override { return false; }
    // The month without rates is the same for every establishment (one
    // valuation date): its box is shown once per run.
    bool avisaFaltaDeTasas(int mes) const override;
    bool completaCodigosAnteriores() const override { return false; }
    bool conDesgloses() const override { return false; }
    bool netoPorCuenta() const override { return true; }
    bool deudaPorFactura() const override { return true; }
    bool quitaFilasSinRoraz() const override { return true; }
    bool mesesPorDias() const override { return true; }
    bool diasSoloConInteres() const override { return true; }
    bool bimestralSinInteres() const override { return true; }
    bool paradaAnulaPendientes() const override { return true; }
    bool paradaSoloDescuentoDeTasa() const override { return true; }
    int anioDescuentoDePronto(int anio) const override { return anio; }
    bool descuentoEnUnaFila() const override { return true; }
    bool netoConDescuentoDePronto() const override { return true; }
    bool cuotasUnoTrasPrimerCobro() const override { return true; }
    bool formuAunquePagado() const override { return true; }
    bool reciboEnCadaFila() const override { return true; }
    bool baseConIgualAlPagar() const override { return false; }

    // A new run shows the missing-month box again.
    void nuevaCorrida() { m_avisado = false; }

private:
    mutable bool m_avisado = false;
};

// What a run of the valuation did.
struct Corrida {
    int valorados = 0;  // establishments handed to the engine
    int filas = 0;      // rows of deudasRoraz
};

// The valuation of every debtor (working date D = session.workingDate()):
// g_fec_ca <- D; deudasRoraz made anew with a column per ICCONCEP code; every
// establishment of ICMAE whose movements add up to more than 0, in matricula
// order, valued by `motor` and collected. `tablas`, when given, receives the
// last establishment's scratch rows once, after the run. A failure has been
// shown to the user; the run stops there.
storage::Result<Corrida> valorarDeudores(const std::filesystem::path& carpeta,
                                         core::Session& session, core::Dialogs& dialogs,
                                         payments::MotorDeuda& motor,
                                         payments::TablasDeValoracion* tablas);

// Steps after the valuation: deudasRoraz joined with the owners of ICMAE and
// summed per owner into BoletinMorososRoraz (made anew), then boletinI
// (option 1) or boletijI (option 2); options 3 to 6 leave
// BoletinMorososRoraz empty and the other two as they are. The error is
// Spanish.
storage::Status escribirBoletin(const std::filesystem::path& carpeta, int opcion);

// The given names or surnames split at the first blank (after trimming):
// the first word and the rest, or the whole text and "".
std::pair<std::string, std::string> partirNombre(std::string_view nombre);

// The screen's logic.
class BoletinDeudores {
public:
    BoletinDeudores(core::Session& session, core::Dialogs& dialogs);
    ~BoletinDeudores();
    BoletinDeudores(const BoletinDeudores&) = delete;
    BoletinDeudores& operator=(const BoletinDeudores&) = delete;

    // Takes the screen's hold, loads the discount settings (g_autodesc,
    // g_porcenta, G_AÑODESCUENTO from ICPARAME: the three values when
    // autodesc is 1, else 2, 0 and 0), holds ICRECIBO exclusively, rebuilds
    // TEMFORMPAGOIC from ICFRMPGO and holds the valuation's scratch tables.
    // False, after a stop box, when any of that is refused.
    bool abrir();

    // optReportes: 1 to 6, 1 when the screen opens.
    int opcion() const { return m_opcion; }
    void elegirOpcion(int opcion);

    // "Aceptar": the valuation, the bulletin tables and the end box. True when
    // the end box was shown; either way the screen closes afterwards.
    bool aceptar();

    // Releases what abrir() took and deletes the valuation's temptrakel; the
    // other tables stay. Called by the destructor too.
    void cerrar();

private:
    core::Session& m_session;
    core::Dialogs& m_dialogs;
    std::filesystem::path m_carpeta;
    int m_opcion = 1;
    Retencion m_retencion;
    std::unique_ptr<storage::Table> m_recibo;  // ICRECIBO, held
    std::unique_ptr<payments::TablasDeValoracion> m_tablas;
    std::shared_ptr<PoliticaBoletin> m_politica;
    std::unique_ptr<payments::MotorDeuda> m_motor;
};

}  // namespace reports
