/*
 * Builds the payment sheet in one pass: check the arguments, read ICFACTURA into one header plus a
 * list of rows, encode the barcode, lay out the page and write it. leer fills a Hoja, and
 * hojaDePago takes both the printed text and the barcode data from it, so the two show the same
 * amount. The PDF is written as the very last step, so a failure at an earlier check leaves no
 * output behind.
 */
#include "hoja_pago.h"

#include <zint.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>

#include "core/install_settings.h"
#include "core/text.h"
#include "expr/decimal.h"
#include "expr/value.h"
#include "pdf.h"
#include "storage/table.h"

namespace standin {

namespace fs = std::filesystem;
using expr::Decimal;

namespace {

Resultado falla(int status, std::string mensaje) {
    return {status, std::move(mensaje)};
}

// An empty string fails, so a missing setting or date is refused along with one that holds
// letters.
bool soloDigitos(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}

// A name of letters, digits, "_" and "-": nothing that leaves its folder.
bool nombreSimple(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    });
}

// Rounds to whole units and puts a dot wherever the digits still to come are a multiple of three:
// 1234567 becomes 1.234.567. The sign is taken off first because it would count as a digit,
// turning -123456 into "-.123.456".
std::string miles(const Decimal& d) {
    std::string s = d.round(0).toString(0), signo;
    if (!s.empty() && s[0] == '-') {
        signo = "-";
        s.erase(0, 1);
    }
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i > 0 && (s.size() - i) % 3 == 0) out += '.';
        out += s[i];
    }
    return signo + out;
}

// Pads on the left to ancho; text already that wide is returned whole, never cut, so a very long
// amount pushes its line to the right instead of losing digits.
std::string derecha(const std::string& s, size_t ancho) {
    return s.size() >= ancho ? s : std::string(ancho - s.size(), ' ') + s;
}

// One printed line. sanciones and otros are sums of several table columns, and neto already has
// the discount taken off.
struct Fila {
    int ano = 0;
    expr::Date vence;
    Decimal impuesto, avisos, bomberos, sanciones, otros, interes, descuento, neto;
};

struct Hoja {
    std::string matricula, nombre, identificacion, propietario, direccion;
    std::vector<Fila> filas;
    Decimal total;
};

// Fills hoja from ICFACTURA. Failures here give status 3, and hoja may then be partly filled, so
// the caller must not use it.
Resultado leer(const fs::path& carpeta, Hoja& hoja) {
    auto archivo = storage::findFile(carpeta, "ICFACTURA");
    if (!archivo) return falla(3, "No existe la tabla ICFACTURA en " + carpeta.string());
    storage::OpenOptions o;
    o.mode = storage::OpenMode::ReadOnly;
    auto t = storage::Table::open(*archivo, o);
    if (!t) return falla(3, "No se pudo leer ICFACTURA: " + t.status().message());
    storage::Table& tb = **t;
    auto c = tb.scan();
    // Both lambdas hold the cursor by reference and so read whichever row it is on. A missing
    // field, or one of another type, reads as empty text or zero instead of stopping the run.
    auto texto = [&](const char* campo) {
        const int i = tb.fieldIndex(campo);
        const expr::Value v = i >= 0 ? c.get(i) : expr::Value(std::string());
        return v.isText() ? core::text::trimmed(v.text()) : std::string();
    };
    auto numero = [&](const char* campo) {
        const int i = tb.fieldIndex(campo);
        const expr::Value v = i >= 0 ? c.get(i) : expr::Value();
        return v.isNumber() ? v.number() : Decimal{};
    };
    for (; c.valid(); (void)c.next()) {
        // The establishment's details come from the first row only; later rows add just their
        // amounts.
        if (hoja.filas.empty()) {
            hoja.matricula = texto("idmatricul");
            hoja.nombre = texto("nombre_est");
            hoja.identificacion = texto("num_ide_es");
            hoja.propietario = core::text::trimmed(texto("apellidos") + " " + texto("nombres"));
            hoja.direccion = texto("direccion");
        }
        Fila f;
        f.ano = static_cast<int>(numero("ano").toInt64());
        // Without a date in the field, vence keeps its default value.
        const int iv = tb.fieldIndex("vence_a");
        if (iv >= 0 && c.get(iv).isDate()) f.vence = c.get(iv).date();
        f.impuesto = numero("roraz");
        f.avisos = numero("avita");
        f.bomberos = numero("bombe");
        f.sanciones = numero("extem") + numero("sanmi");
        for (const char* otro : {"formu", "recib", "juego", "patne", "pesas", "rtica"})
            f.otros += numero(otro);
        f.interes = numero("interes");
        f.descuento = numero("descuen");
        // neto holds the amount before the discount.
        f.neto = numero("neto") - f.descuento.abs();
        hoja.total += f.neto;
        hoja.filas.push_back(f);
    }
    // The loop also ends when reading fails, so the cursor's status is checked before the rows are
    // trusted; otherwise a partial read could print too small a total.
    if (!c.status()) return falla(3, "No se pudo leer ICFACTURA: " + c.status().message());
    if (hoja.filas.empty()) return falla(3, "La tabla ICFACTURA no tiene filas");
    // A total of exactly zero is accepted.
    if (hoja.total.sign() < 0) return falla(3, "El total a pagar es negativo");
    return {};
}

// The barcode as rectangles in zint's units; the symbol is freed by its owner.
struct Simbolo {
    zint_symbol* s = ZBarcode_Create();
    ~Simbolo() { ZBarcode_Delete(s); }
};

}  // namespace

// The status tells the stages apart: 2 for arguments, 3 for the table or its contents, 4 for the
// location number, 5 for the barcode and 6 for writing the PDF.
Resultado hojaDePago(const std::vector<std::string>& args) {
    if (args.size() != 5)
        return falla(2,
                     "Uso: veldrobanco_ic ejecutar <raíz> <carpeta> <emisión aaaammdd> "
                     "<vence aaaammdd> <archivo.pdf>");
    const fs::path raiz = args[0];
    const std::string& nombreCarpeta = args[1];
    // The folder must be a direct child of the root, so separators and the two dot names are
    // refused before the path is joined.
    if (nombreCarpeta.empty() || nombreCarpeta == "." || nombreCarpeta == ".." ||
        nombreCarpeta.find_first_of("/\\") != std::string::npos)
        return falla(2, "La carpeta de datos no es válida: " + nombreCarpeta);
    const fs::path carpeta = raiz / nombreCarpeta;
    std::error_code ec;
    if (!fs::is_directory(carpeta, ec)) return falla(2, "No existe la carpeta " + carpeta.string());

    const auto emision = expr::Date::fromDtos(args[2]);
    const auto vence = expr::Date::fromDtos(args[3]);
    if (!soloDigitos(args[2]) || !soloDigitos(args[3]) || !emision || !vence ||
        emision->isEmpty() || vence->isEmpty())
        return falla(2, "Fechas no válidas: " + args[2] + " " + args[3]);

    const std::string& pdf = args[4];
    // The stem is everything but the last four characters: "hoja.pdf" gives "hoja". A bare ".pdf"
    // leaves an empty stem, which nombreSimple refuses, as it does "a.b.pdf" for its inner dot.
    // The extension may be in capitals.
    const std::string stem = pdf.size() > 4 ? pdf.substr(0, pdf.size() - 4) : std::string();
    if (core::text::lower(pdf.substr(stem.size())) != ".pdf" || !nombreSimple(stem))
        return falla(2, "El nombre del archivo PDF no es válido: " + pdf);

    const auto ajustes = core::InstallSettings::loadFromRoot(raiz);
    const std::string localizacion = ajustes ? core::text::trimmed(ajustes->locationNumber) : "";
    if (localizacion.size() != 13 || !soloDigitos(localizacion))
        return falla(4,
                     "El número de localización de la tesorería (localizacion en vorka.ini) "
                     "debe tener 13 dígitos");

    Hoja hoja;
    if (Resultado r = leer(carpeta, hoja); r.status) return r;
    // Besides catching an empty value, this keeps square brackets out of the barcode data, where
    // they mark the application identifiers.
    if (!nombreSimple(hoja.matricula)) return falla(3, "La matrícula de ICFACTURA no es válida");

    // Rounded once, after adding: rows of 10.4 and 10.4 give 21. The last digit of 3900 declares
    // zero decimals, so the amount must be a whole number.
    const std::string total = hoja.total.round(0).toString(0);
    const std::string datos = "[415]" + localizacion + "[8020]" + hoja.matricula + "[3900]" +
                              total + "[96]" + vence->dtos();
    // The same content with parentheses, printed under the bars because zint's own text is turned
    // off below.
    const std::string legible = "(415)" + localizacion + "(8020)" + hoja.matricula + "(3900)" +
                                total + "(96)" + vence->dtos();
    Simbolo sym;
    if (!sym.s) return falla(5, "No se pudo crear el código de barras");
    sym.s->symbology = BARCODE_GS1_128;
    sym.s->input_mode = GS1_MODE;
    sym.s->warn_level = WARN_FAIL_ALL;  // a bad check digit is an error, not a warning
    sym.s->show_hrt = 0;
    const int rc = ZBarcode_Encode_and_Buffer_Vector(
        sym.s, reinterpret_cast<const unsigned char*>(datos.data()), static_cast<int>(datos.size()),
        0);
    // Codes below ZINT_ERROR are only warnings. The vector belongs to sym and is freed with it, so
    // sym must outlive the drawing below.
    if (rc >= ZINT_ERROR || !sym.s->vector)
        return falla(5, std::string("No se pudo generar el código de barras: ") + sym.s->errtxt);

    PdfPage p;
    double y = 60;
    // y is the running baseline: each line moves it down by its size plus 5, so the 13-point title
    // takes it from 60 to 78.
    auto linea = [&](const std::string& s, bool negrita = false, double alto = 10) {
        p.text(40, y, alto, s, negrita);
        y += alto + 5;
    };
    linea("RERIREZAR O ZEDADEZE - HOJA DE PAGO", true, 13);
    y += 6;
    linea("Matrícula: " + hoja.matricula + "   Establecimiento: " + hoja.nombre);
    linea("Propietario: " + hoja.propietario + "   Identificación: " + hoja.identificacion);
    linea("Dirección: " + hoja.direccion);
    linea("Expedición: " + emision->dmy() + "   Páguese hasta: " + vence->dmy());
    y += 8;
    linea(
        " Año  Vence        Impuesto    Avisos  Bomberos Sanciones     Otros Intereses Descuento"
        "        Neto",
        true, 8);
    for (const Fila& f : hoja.filas)
        linea(derecha(std::to_string(f.ano), 5) + "  " + f.vence.dmy() +
                  derecha(miles(f.impuesto), 12) + derecha(miles(f.avisos), 10) +
                  derecha(miles(f.bomberos), 10) + derecha(miles(f.sanciones), 10) +
                  derecha(miles(f.otros), 10) + derecha(miles(f.interes), 10) +
                  derecha(miles(f.descuento), 10) + derecha(miles(f.neto), 12),
              false, 8);
    y += 8;
    linea("TOTAL A PAGAR: $ " + miles(hoja.total), true, 12);
    y += 20;

    // The barcode across the page's width, a quiet zone on both sides.
    const zint_vector& v = *sym.s->vector;
    // One factor scales both axes, which keeps the bars' proportions. A symbol 400 units wide gets
    // 1.3 and fills the 520 points from x = 40; one 100 wide stops at 3, takes 300 points and is
    // centred from x = 150.
    const double ancho = 520, escala = std::min(ancho / v.width, 3.0);
    const double x0 = 40 + (ancho - v.width * escala) / 2;
    for (const zint_vector_rect* r = v.rectangles; r; r = r->next)
        p.rect(x0 + r->x * escala, y + r->y * escala, r->width * escala, r->height * escala);
    y += v.height * escala + 14;
    p.text(40, y, 8, legible);

    std::string error;
    if (!p.write(carpeta / pdf, error)) return falla(6, error);
    return {};
}

}  // namespace standin
