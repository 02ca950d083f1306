#pragma once
// The format "veldrobanco_ic" of the format runner: the barcode payment
// sheet. It reads ICFACTURA of the data folder (left there by the payments
// screen) and writes the PDF named in its arguments into that folder: the
// establishment, one line per row, the total to pay and a GS1-128 barcode
// holding (415) the treasury's location number (the setting "localizacion"
// of vorka.ini in the program root), (8020) the matricula, (3900) the net to
// pay and (96) the due date as yyyymmdd.
#include <string>
#include <vector>

namespace standin {

struct Resultado {
    int status = 0;       // 0 done; otherwise the exit status
    std::string mensaje;  // why not, for standard error
};

// `args`: program root, data-folder name, issue date and due date (yyyymmdd)
// and the PDF file name, as the runner's command line gives them after
// "ejecutar".
Resultado hojaDePago(const std::vector<std::string>& args);

}  // namespace standin
