#pragma once
// The texts of the year closing and of the table query, exactly as the clerk
// reads them.
#include <string_view>

#include "core/engine_messages.h"

namespace processes::msg {

// "Cierre del Ejercicio"
inline constexpr std::string_view kTituloCierre = "Cierre del Ejercicio";
inline constexpr std::string_view kTraerSaldos = "Traer Saldos de:";
inline constexpr std::string_view kAyudaTraerSaldos = "Ingrese el nombre de la empresa anterior";
// The report's box: the first part, "en ", the data folder and the last part.
inline constexpr std::string_view kInformeGenerado =
    "Se ha generado un informe de inconsistencias, ";
inline constexpr std::string_view kInformeEn = "en ";
inline constexpr std::string_view kInformeLlamado = " llamado INCONSISTENCIASRURERO.XLS";
// kProcesoFinalizado (mensajes_recaudo.h) ends the closing too.

// Our own texts of the closing.
inline constexpr std::string_view kFechaCorte = "Fecha de corte:";
inline constexpr std::string_view kDigitosCuenta = "Posiciones 5 y 6 de la cuenta:";
inline constexpr std::string_view kDigiteCorte = "Digite la fecha de corte del cierre";
inline constexpr std::string_view kDigitosInvalidos =
    "Digite dos letras o dígitos para las posiciones 5 y 6 de la cuenta";
// Followed by the cut-off date, then kPreguntaCierre2 and the two characters.
inline constexpr std::string_view kPreguntaCierre1 = "¿Desea cerrar el ejercicio al ";
inline constexpr std::string_view kPreguntaCierre2 =
    "?\nLos movimientos saldados hasta esa fecha se eliminarán definitivamente y las cuentas "
    "llevarán en las posiciones 5 y 6: ";
inline constexpr std::string_view kTablaEnUso =
    "La tabla ICTRAKEL está en uso por otra estación de trabajo; ciérrela allí e intente de "
    "nuevo el cierre del ejercicio.";
inline constexpr std::string_view kNoExisteMovimientos = "No existe la tabla ICTRAKEL";
inline constexpr std::string_view kNoSeCerro = "No se realizó el cierre del ejercicio.";
inline constexpr std::string_view kInformeFallo =
    "No se pudo escribir el informe de inconsistencias: ";
inline constexpr std::string_view kNoCompactada =
    "El cierre quedó guardado, pero la tabla ICTRAKEL no se pudo compactar; ejecute la "
    "reindexación: ";
using core::errmsg::kErrorNo;
using core::errmsg::kMensaje;
using core::errmsg::kTituloError;

// "Consulta"
inline constexpr std::string_view kTituloConsulta = "Consulta";
inline constexpr std::string_view kNombreTabla = "Nombre de la tabla";
inline constexpr std::string_view kCondicion = "Condición";
inline constexpr std::string_view kCampos = "Campos";
inline constexpr std::string_view kDigiteTabla = "Debe digitar el nombre de la tabla";
inline constexpr std::string_view kTablaNoExiste = "La tabla consultada no existe";
// Our own texts of the query: followed by the position (from 1) and the
// language's error.
inline constexpr std::string_view kCondicionInvalida = "La condición no es válida, en la posición ";
// Followed by the field's text, kEnPosicion, the position and the error.
inline constexpr std::string_view kCampoInvalido = "El campo ";
inline constexpr std::string_view kEnPosicion = " no es válido, en la posición ";
inline constexpr std::string_view kDebeSerLogica = "debe dar verdadero (.T.) o falso (.F.)";
inline constexpr std::string_view kCondicionNoLogica =
    "La condición debe dar verdadero o falso en cada registro: ";
inline constexpr std::string_view kNoSeLeyo = "No se pudo leer la tabla: ";

}  // namespace processes::msg
