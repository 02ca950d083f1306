/*
 * Holds fixed message wording as compile-time views over string literals, so a text can go
 * straight to the string_view parameters of Dialogs without allocation and stays valid for the
 * whole run. Some texts are complete, while those ending in a blank are openings that need a
 * detail joined after them. Joining needs a std::string, since a view cannot grow.
 */
#pragma once
// The texts the core shows, exactly as the treasury knows them.
#include <string_view>

namespace core::msg {

// Differs from core::kTitulo only in its capital "O", so the two are not equal in a comparison.
inline constexpr std::string_view kTituloReindexar = "Rerirezar O Zedadeze";

inline constexpr std::string_view kAskReorganizar = "Desea Reorganizar los archivos?";
inline constexpr std::string_view kProcesoFinalizado = "Proceso finalizado";
inline constexpr std::string_view kAskReindexar = "Desea Reindexar los archivos";
// Differs from kProcesoFinalizado only in the capital "F"; merging the two would change a visible
// text.
inline constexpr std::string_view kProcesoFinalizadoReindexar = "Proceso Finalizado";

// Structure upgrade; the lines of one message are joined by "\n".
inline constexpr std::string_view kM1 =
    "La Estructura de la Base de Datos ha Cambiado \n"
    "El Programa procederá a Crear los nuevos Campos\n"
    "Este Proceso durará algunos segundos ...Espere Porfavor";
// The blanks that open the second and third lines are part of the text and shift those lines to
// the right when shown.
inline constexpr std::string_view kM2 =
    "Revisar los Códigos Presupuestales de Vigencia Actual, Anterior e Intereses\n"
    "                En Dodizo--->Edición de Tablas--->TABCO\n"
    "           Para una Correcta Integración con Presupuesto";
inline constexpr std::string_view kM3 =
    "Es Necesario Parametrizar el Valor del Salario Diario Mínimo Legal Vigente\n"
    "                   En Dodizo--->Parametrizar--->SDMLV\n"
    "             Para un Correcto Cálculo de la Extemporaneidad";
inline constexpr std::string_view kM4 =
    "Hace Falta Asignar el Porcentaje de la Extemporaneidad con Emplazamiento\n"
    "                     En Dodizo--->Conceptos--->EXTEM\n"
    "              Para un Correcto Cálculo de la Extemporaneidad";

inline constexpr std::string_view kCodigoInvalido =
    "Código Inválido, caracteres especiales,signos de puntuación o la Ñ no son permitidos";
inline constexpr std::string_view kNitInvalido =
    "El valor de entrada NIT no se ha podido procesar.";
inline constexpr std::string_view kApplicationCannotRun = "Application cannot run.";

// Our own texts for faults the system must report rather than hide.
inline constexpr std::string_view kCarpetaNoExiste = "No existe la carpeta de datos ";
// The final blank separates the appended name: joining "a.b" gives "..._ y -): a.b".
inline constexpr std::string_view kCarpetaInvalida =
    "Nombre de carpeta de datos no válido (solo letras, dígitos, espacio, _ y -): ";
inline constexpr std::string_view kSinConfiguracion =
    "No se encuentra el archivo de configuración de la instalación ";
inline constexpr std::string_view kFaltanPlantillas =
    "No se encontraron en la carpeta del programa las plantillas de: ";
inline constexpr std::string_view kErrorTabla = "No se pudo procesar la tabla ";

}  // namespace core::msg
