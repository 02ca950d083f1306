#pragma once
// The figures the treasury checks on a data folder between two runs of the
// program, read by the independent table reader (python3-dbfread), so that
// nothing the program itself reads back can hide a fault:
//  - every establishment's balance (the sum of its movements, as the
//    statement, the portfolio and the certificate read it) equals its
//    charges less its payments, line by line as the debt engine nets them;
//  - the accounting month files balance voucher by voucher and hold exactly
//    the vouchers the system handed over;
//  - no invoice, voucher or certificate number was drawn twice;
//  - no table or screen lock of the folder is left held.
// Each check returns the faults it found, one sentence each; none is a pass.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "expr/decimal.h"
#include "test_support/dbf_rows.h"

namespace escenario {

using Fallas = std::vector<std::string>;

// The visible rows of a table of `carpeta` (its name in any case) as the
// independent reader sees them; none when the table is missing.
std::vector<test_support::DbfRow> leerTabla(const std::filesystem::path& carpeta,
                                            std::string_view nombre);

// One establishment's figures over the visible rows of ICTRAKEL.
struct Saldo {
    expr::Decimal cargos;    // "FC" rows (a lowering correction counts negative)
    expr::Decimal abonos;    // "CA" rows: payments and write-offs, as positive
    expr::Decimal creditos;  // "RA" withholdings and "AT" advances, as positive
    expr::Decimal saldo;     // the sum of `monto`
};
// By establishment code; burnt-number rows ("ANULA") left out.
std::map<std::string, Saldo> saldos(const std::filesystem::path& carpeta);

// The balance of every establishment is its charges less its payments and
// credits to the cent, every amount is in cents, every row's kind is known
// and signed as its kind says, every payment of capital nets into a charge
// of its establishment (invoice, concept, tax year and due date), and no
// such line is paid beyond its charge.
Fallas saldosCuadran(const std::filesystem::path& carpeta);

// A voucher as the accounting program names it: kind and number run
// together ("NCIC000003", "INIC000005").
using Comprobante = std::string;

// The vouchers of the visible rows of ICTRAKEL, burnt-number rows aside.
std::set<Comprobante> comprobantesEnMovimientos(const std::filesystem::path& carpeta);

// In every month file of the accounting program (TRACON01..12 and
// TRAPRE01..12 of the data folder), the rows this system handed over
// (origin beginning "Rerirezar o Zed") add up to zero voucher by voucher;
// the vouchers of TRACON over the twelve months are exactly `entregados`,
// and each of them is still a voucher of ICTRAKEL.
Fallas contabilidadCuadra(const std::filesystem::path& carpeta,
                          const std::set<Comprobante>& entregados);

// No number was drawn twice: an invoice number of a year (charges and
// burnt numbers) belongs to one establishment and one voucher, a voucher of
// a year to one establishment, and a certificate number of ICCONSEP stands
// once.
Fallas numerosUnicos(const std::filesystem::path& carpeta);

// No file of the data folder is locked by anyone: neither a table left open
// nor a screen's hold on its scratch tables (the probe runs in a process of
// its own, so a hold of this process counts too). The idle write journal
// a live process keeps is not a hold.
Fallas nadaRetenido(const std::filesystem::path& carpeta);

// All four.
Fallas comprobarTodo(const std::filesystem::path& carpeta, const std::set<Comprobante>& entregados);

}  // namespace escenario
