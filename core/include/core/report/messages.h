#pragma once
// The messages of the report engine. Each names the layout as it was asked
// for, so the clerk can tell which report failed.
#include <string>
#include <string_view>

namespace core::report::msg {

inline std::string quoted(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

inline std::string noExiste(std::string_view layout) {
    return "No se encontró el informe " + quoted(layout) + ".";
}

inline std::string nombreInvalido(std::string_view layout) {
    return "El nombre del informe " + quoted(layout) +
           " no es válido: use solo letras, dígitos, espacios, \"_\" y \"-\".";
}

inline std::string sinTabla(std::string_view layout) {
    return "El informe " + quoted(layout) + " no indica la tabla que lee.";
}

inline std::string tablaNoExiste(std::string_view layout, std::string_view table) {
    return "El informe " + quoted(layout) + " no encuentra la tabla " + std::string(table) +
           " en la carpeta de datos.";
}

inline std::string tablaIlegible(std::string_view layout, std::string_view table,
                                 std::string_view why) {
    return "El informe " + quoted(layout) + " no pudo leer la tabla " + std::string(table) + ": " +
           std::string(why);
}

// A field, filter, order, group or sum that cannot be compiled or evaluated.
inline std::string errorExpresion(std::string_view layout, std::string_view band,
                                  std::string_view text, std::string_view why) {
    return "Error en el informe " + quoted(layout) + ", sección " + quoted(band) + ": " +
           std::string(text) + "\n" + std::string(why) + "\nNo se imprimió el informe.";
}

inline std::string errorLinea(std::string_view layout, int line, std::string_view band,
                              std::string_view text, std::string_view why) {
    return "Error en el informe " + quoted(layout) + ", sección " + quoted(band) + ", línea " +
           std::to_string(line) + ": " + std::string(text) + "\n" + std::string(why) +
           "\nNo se imprimió el informe.";
}

}  // namespace core::report::msg
