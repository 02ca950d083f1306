#pragma once
// The texts of the bank collection, exactly as the clerk reads them.
#include <string_view>

namespace processes::msg {

inline constexpr std::string_view kTituloPantalla = "Recaudo Banco";
inline constexpr std::string_view kEtiquetaArchivo = "Nombre del  Archivo";
inline constexpr std::string_view kAceptar = "Aceptar";
inline constexpr std::string_view kCancelar = "Cancelar";

inline constexpr std::string_view kTituloPredial = "Impuesto Predial";
// Followed by the key.
inline constexpr std::string_view kCodigoNoExiste = "CODIGO NO EXISTE ";
inline constexpr std::string_view kPredioSinDeuda = "PREDIO SIN DEUDA ";
inline constexpr std::string_view kSinTasasPredial =
    "No ha parametrizado la tabla de intereses y descuentos para la vigencia actual, \n"
    "en la opción parametrizar tablas del menu carita";
inline constexpr std::string_view kNoExisteInformacion = "No existe Información";
inline constexpr std::string_view kProcesoFinalizado = "Proceso Finalizado";

// Our own texts.
// Second line of the closing box, followed by the result table's full name.
inline constexpr std::string_view kTablaResultado = "Resultado en la tabla ";
inline constexpr std::string_view kNombreInvalido =
    "Nombre de archivo no válido (solo letras, dígitos, espacio, _ y -, con una extensión "
    "opcional, dentro de la carpeta de datos): ";
inline constexpr std::string_view kEscribaNombre = "Escriba el nombre del archivo del banco";
inline constexpr std::string_view kNoSeProceso = "No se realizó el proceso de recaudo.";

}  // namespace processes::msg
