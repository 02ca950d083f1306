#pragma once
// The bank collection valuation: a bank's collection file read by our own
// reader (lector_recaudo.h) and, for every paid row, the debt of the payer
// valued at the date the bank took the payment, by the debt engine of the
// payments (payments/valoracion.h) under the bank's policy: the payer is a
// property code of JVMAE whose establishment code `cuentapre` is valued, the
// stored expressions see the payer's own instalments of JVMAE, nothing is
// posted (no breakdown, the payment-time concepts raise the net only), and a
// month without rates stops that payer with its rows so far kept.
//
// The valued debt rows of every payer go, in order, into one result table
// of a fresh scratch name (core/scratch_names.h); Encabezado, Cuerpo and
// Campo hold the last valued payer's JVMAE row, debt rows and concept rows,
// and the engine's fixed-name scratch tables are left as the last payer left
// them. Nothing else is written.
//
// The screen holds the scratch tables and the three per-payer tables for
// exclusive use while it is open, so a second workstation gets a clear stop
// message instead of mixing rows.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "expr/value.h"
#include "payments/temporales.h"
#include "payments/valoracion.h"
#include "processes/lector_recaudo.h"
#include "storage/status.h"
#include "storage/table.h"

namespace processes {

inline constexpr const char* kTablasDelPagador[] = {"Encabezado", "Cuerpo", "Campo"};

// The result table's fields, in order.
storage::Layout layoutResultado();

// True when a typed bank file name may be used: letters, digits, blank, "_"
// and "-", with at most one extension of letters and digits after a single
// ".", trailing blanks ignored; no separator and no "..".
bool nombreDeArchivoValido(std::string_view nombre);

// The engine's policy for the bank run.
class PoliticaBanco : public payments::PoliticaValoracion {
public:
    bool conDesgloses() const override { return false; }
};

class RecaudoBanco {
public:
    explicit RecaudoBanco(core::Context& ctx);
    ~RecaudoBanco();
    RecaudoBanco(const RecaudoBanco&) = delete;
    RecaudoBanco& operator=(const RecaudoBanco&) = delete;

    // Takes the scratch tables and the per-payer tables for exclusive use. A
    // table held elsewhere has been told; false then.
    bool abrir();

    // "Aceptar": checks the typed name, joins it to the data folder and runs
    // the valuation. False when the name was refused (the box keeps the
    // focus) or the run stopped on a failure it has shown.
    bool aceptar(std::string_view nombre);

    // recaudo_bancos: the run over a file of the data folder.
    bool recaudo_bancos(const std::filesystem::path& archivo);
    // Pago_Bancos: one payer valued at `fecha`; true when its debt rows
    // stand in the valuation (ultimaValoracion()). A failure of the engine
    // (shown) is returned as an error.
    storage::Result<bool> Pago_Bancos(std::string_view clave, const expr::Date& fecha);

    // The result table of the last run ("temp0003.dbf"), empty before any.
    const std::string& tablaResultado() const { return m_resultado; }
    const std::optional<payments::Valoracion>& ultimaValoracion() const { return m_ultima; }

private:
    struct Pagador;
    storage::Status leerPagadores();
    storage::Status escribirTablas();
    storage::Status rehacer(size_t i, const storage::Layout& layout,
                            const std::vector<storage::Record>& filas);

    core::Context& m_ctx;
    std::filesystem::path m_carpeta;
    std::unique_ptr<payments::TablasDeValoracion> m_temporales;
    std::vector<std::unique_ptr<storage::Table>> m_delPagador;  // Encabezado, Cuerpo, Campo
    std::unique_ptr<payments::MotorDeuda> m_motor;
    std::string m_auxConcep;

    // JVMAE by trimmed codpre (first row of each key), and JVDIAAC's rows.
    storage::Layout m_layoutJvmae;
    std::map<std::string, storage::Record> m_jvmae;
    int m_iCuentapre = -1, m_iCuotas = -1;
    bool m_hayTasas = false;

    std::string m_resultado;
    std::optional<payments::Valoracion> m_ultima;   // the last valuation run
    std::optional<payments::Valoracion> m_pagador;  // the last payer with debt rows
    storage::Record m_encabezado;                   // its JVMAE row
};

}  // namespace processes
