#pragma once
// The data folder the bank collection tests share: three establishments with
// debts of 2023 (one without a declared base, so without debt), monthly
// rates of 2024 whose interest is the month's number (so each bank date
// values with its own month), a payment-time concept RECOF worth XCUOTAS x
// 1,000, and the property-tax tables JVMAE and JVDIAAC written by python3-dbf.
// Bank files are written by a short Python writer of the documented layout.
#include <filesystem>
#include <string>
#include <vector>

#include "carpeta.h"
#include "core/context.h"
#include "test_support/fake_dialogs.h"
#include "test_support/recording_process_runner.h"

namespace recaudo_test {

// A detail of a bank file: key, value paid, its own date ("" for the file's).
struct Pago {
    std::string clave, valor, fecha;
};

// Writes a bank file of one lot (or of the lots given) through the Python writer.
void escribirBanco(const std::filesystem::path& archivo, const std::string& fecha,
                   const std::vector<std::vector<Pago>>& lotes, int errorTotalLote = 0);

class Entorno {
public:
    // `filasDiaac`: rows of JVDIAAC (0 leaves it empty).
    explicit Entorno(int filasDiaac = 1);

    std::filesystem::path banco(const std::string& nombre, const std::string& fecha,
                                const std::vector<Pago>& pagos);

    billing_test::Carpeta carpeta;
    core::Session session;
    test_support::FakeDialogs dialogs;
    test_support::RecordingProcessRunner runner;
    core::Workspace workspace;
    core::Context ctx{session, dialogs, runner, workspace};
};

// The visible rows of a table read by python3-dbfread: one "FIELD=value|..."
// line per row.
std::vector<std::string> leerConDbfread(const std::filesystem::path& tabla);

}  // namespace recaudo_test
