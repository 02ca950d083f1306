/*
 * Loads a bank's fixed-width collection file whole, splits it at line feeds and turns its detail
 * records into rows. A state variable says which record type may come next, so a record out of
 * order stops the reading. Counts and sums build up from details to lot and from lots to file, and
 * each control record is compared with them. The first error returns a status with its line number
 * and drops the rows gathered so far.
 */
#include "processes/lector_recaudo.h"

#include <cctype>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>

#include "core/text.h"

namespace processes {

namespace fs = std::filesystem;
using expr::Decimal;

namespace {

// Fields by their 1-based first column and width, as the layout gives them.
std::string_view campo(std::string_view r, size_t desde, size_t ancho) {
    // Column 13 with width 8 is offsets 12 to 19. The result is a view into the record, and substr
    // throws if the start lies past its end.
    return r.substr(desde - 1, ancho);
}

// Spaces, signs and an empty field all fail, so text that passes can go to stoi or stoll without a
// parse exception.
bool digitos(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

bool enBlanco(std::string_view s) {
    for (char c : s)
        if (c != ' ') return false;
    return true;
}

// An amount of `ancho` digits whose last two are cents.
std::optional<Decimal> monto(std::string_view s) {
    // Callers pass 14 or 18 columns, so there are always two digits to cut off: "00000012345678"
    // becomes "000000123456.78".
    if (!digitos(s)) return std::nullopt;
    std::string t(s.substr(0, s.size() - 2));
    t += '.';
    t += s.substr(s.size() - 2);
    return Decimal::parse(t);
}

std::optional<expr::Date> fecha(std::string_view s) {
    if (s.size() != 8 || !digitos(s)) return std::nullopt;
    auto n = [&](size_t i, size_t w) { return std::stoi(std::string(s.substr(i, w))); };
    // "20240315" gives 2024, 3 and 15; the digit check alone does not prove that such a day
    // exists.
    return expr::Date::fromYmd(n(0, 4), n(4, 2), n(6, 2));
}

// Bytes of the file as UTF-8: valid UTF-8 stays, any other byte above 127
// is read as Latin-1.
std::string comoUtf8(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start
        // one, such as a stray continuation byte.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = n > 0 && i + n <= s.size();
        for (size_t k = 1; ok && k < n; ++k)
            ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        if (ok) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            // Only bytes from 0x80 up get here, so two output bytes are enough: a lone 0xF1 (ñ)
            // becomes 0xC3 0xB1. Advancing by one byte lets the next be judged afresh.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
            ++i;
        }
    }
    return out;
}

std::string pesos(const Decimal& d) {
    return d.toString(2);
}

}  // namespace

storage::Result<std::vector<FilaBanco>> leerRecaudo(const fs::path& archivo) {
    const std::string nombre = archivo.string();
    std::error_code ec;
    if (!fs::exists(archivo, ec))
        return storage::Status::notFound("No existe el archivo " + nombre);
    // Opening a directory as a stream can succeed on some systems, so it is refused before the
    // open.
    if (!fs::is_regular_file(archivo, ec))
        return storage::Status::ioError("No se puede leer el archivo " + nombre +
                                        ": no es un archivo");
    std::ifstream in(archivo, std::ios::binary);
    std::ostringstream todo;
    if (in) todo << in.rdbuf();
    if (!in || in.bad()) return storage::Status::ioError("No se puede leer el archivo " + nombre);
    const std::string datos = todo.str();

    std::vector<FilaBanco> filas;
    auto error = [&](int linea, const std::string& por) {
        return storage::Status::invalid("El archivo " + nombre +
                                        " no tiene el formato de recaudo: línea " +
                                        std::to_string(linea) + ", " + por + ".");
    };

    // The records in order: 01, then lots (05, 06..., 08), then 09.
    enum class Espera { Archivo, Lote, Detalle, Fin, Nada };
    // Lote follows 01 and Fin follows a closed lot; both accept 05 or 09. Detalle is an open lot,
    // taking 06 or 08. Nada comes after 09.
    Espera espera = Espera::Archivo;
    std::optional<expr::Date> fechaArchivo;
    std::string loteAbierto;
    long long cuentaLote = 0, cuentaArchivo = 0;
    Decimal sumaLote, sumaArchivo;
    std::string fechaArchivoTexto;
    int linea = 0;
    size_t pos = 0;
    // An empty file, or one of line ends and blanks only, holds nothing.
    if (datos.find_first_not_of(" \r\n") == std::string::npos) return filas;
    while (pos < datos.size()) {
        size_t fin = datos.find('\n', pos);
        // A last line without a line feed still counts; pos then passes the end and stops the
        // loop.
        if (fin == std::string::npos) fin = datos.size();
        std::string_view r(datos.data() + pos, fin - pos);
        pos = fin + 1;
        ++linea;
        if (!r.empty() && r.back() == '\r') r.remove_suffix(1);
        if (r.empty()) {
            // Blank lines may only follow the file control.
            if (espera == Espera::Nada) continue;
            return error(linea, "línea vacía");
        }
        // The length is in bytes and is checked before campo is used, so the columns read below,
        // up to 105, exist.
        if (r.size() != kLargoRegistro)
            return error(linea, "tiene " + std::to_string(r.size()) +
                                    " caracteres y cada registro tiene 162");
        for (char c : r)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                return error(linea, "tiene caracteres de control");
        const std::string_view tipo = campo(r, 1, 2);
        auto fueraDeOrden = [&](const char* esperado) {
            return error(
                linea, "registro de tipo " + std::string(tipo) + " donde se esperaba " + esperado);
        };
        // Tested before the type, so even a second 09 gets this message.
        if (espera == Espera::Nada)
            return error(linea, "hay registros después del control del archivo (09)");
        if (tipo == "01") {
            if (espera != Espera::Archivo) return fueraDeOrden("otro tipo");
            fechaArchivoTexto = std::string(campo(r, 13, 8));
            fechaArchivo = fecha(fechaArchivoTexto);
            if (!fechaArchivo)
                return error(linea, "la fecha de recaudo " + std::string(campo(r, 13, 8)) +
                                        " no es una fecha válida");
            espera = Espera::Lote;
        } else if (tipo == "05") {
            if (espera != Espera::Lote && espera != Espera::Fin)
                return fueraDeOrden(espera == Espera::Archivo ? "el encabezado del archivo (01)"
                                                              : "otro tipo");
            if (!digitos(campo(r, 16, 4))) return error(linea, "el número de lote no es numérico");
            // Kept as text because the lot control is matched character by character, leading
            // zeros included.
            loteAbierto = std::string(campo(r, 16, 4));
            cuentaLote = 0;
            sumaLote = Decimal{};
            espera = Espera::Detalle;
        } else if (tipo == "06") {
            if (espera != Espera::Detalle) return fueraDeOrden("un encabezado de lote (05)");
            FilaBanco f;
            f.linea = linea;
            // The field is cut before conversion: a Latin-1 letter grows to two bytes and would
            // shift the columns after it.
            f.clave = core::text::trimmed(comoUtf8(campo(r, 3, 48)));
            auto v = monto(campo(r, 51, 14));
            if (!v)
                return error(linea, "el valor recaudado " + std::string(campo(r, 51, 14)) +
                                        " no es numérico");
            f.valor = *v;
            // A row collected on another day than the file's carries its own date.
            const std::string_view propia = campo(r, 98, 8);
            if (enBlanco(propia)) {
                // Detalle is reached only through a 01 with a valid date, so fechaArchivo holds a
                // value here.
                f.dia = *fechaArchivo;
                f.fecha = fechaArchivoTexto;
            } else {
                auto d = fecha(propia);
                if (!d)
                    return error(linea, "la fecha de recaudo " + std::string(propia) +
                                            " no es una fecha válida");
                f.dia = *d;
                f.fecha = std::string(propia);
            }
            filas.push_back(std::move(f));
            ++cuentaLote;
            // Adds *v because f has already been moved from.
            sumaLote += *v;
        } else if (tipo == "08") {
            if (espera != Espera::Detalle) return fueraDeOrden("otro tipo");
            const std::string_view n = campo(r, 3, 9);
            auto total = monto(campo(r, 12, 18));
            if (!digitos(n) || !total) return error(linea, "el control del lote no es numérico");
            // Rows of 100.00 and 50.50 need "000000002" and "000000000000015050". A lot without
            // details passes with zeros in both.
            if (std::stoll(std::string(n)) != cuentaLote || *total != sumaLote)
                return error(linea, "el control del lote " + loteAbierto + " dice " +
                                        std::to_string(std::stoll(std::string(n))) +
                                        " registros por " + pesos(*total) + " y el lote tiene " +
                                        std::to_string(cuentaLote) + " por " + pesos(sumaLote));
            if (campo(r, 30, 4) != loteAbierto)
                return error(linea, "el control es del lote " + std::string(campo(r, 30, 4)) +
                                        " y el lote abierto es el " + loteAbierto);
            // Only a lot that matched its control is added to the file totals.
            cuentaArchivo += cuentaLote;
            sumaArchivo += sumaLote;
            espera = Espera::Fin;
        } else if (tipo == "09") {
            // Lote is allowed too, so a file with no lots is accepted when its control carries
            // zeros.
            if (espera != Espera::Fin && espera != Espera::Lote)
                return fueraDeOrden(espera == Espera::Detalle ? "el control del lote (08)"
                                                              : "el encabezado del archivo (01)");
            const std::string_view n = campo(r, 3, 9);
            auto total = monto(campo(r, 12, 18));
            if (!digitos(n) || !total) return error(linea, "el control del archivo no es numérico");
            if (std::stoll(std::string(n)) != cuentaArchivo || *total != sumaArchivo)
                return error(linea, "el control del archivo dice " +
                                        std::to_string(std::stoll(std::string(n))) +
                                        " registros por " + pesos(*total) + " y el archivo tiene " +
                                        std::to_string(cuentaArchivo) + " por " +
                                        pesos(sumaArchivo));
            espera = Espera::Nada;
        } else {
            return error(linea, "el tipo de registro " + std::string(tipo) + " no existe");
        }
    }
    // Catches a file cut short, even between two complete lots; linea is the last line read.
    if (espera != Espera::Nada)
        return error(linea, "el archivo termina sin el registro de control (09)");
    return filas;
}

}  // namespace processes
