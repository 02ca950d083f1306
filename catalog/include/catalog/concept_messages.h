#pragma once
// The texts the concepts screen, the parameter table editor and the
// assessment sheet show, in one place so that tests compare the exact texts.
#include <string_view>

namespace catalog::cmsg {

inline constexpr std::string_view kTituloAtencion = "¡ATENCION!";
inline constexpr std::string_view kTituloMayusculas = "RERIREZAR O ZEDADEZE";
inline constexpr std::string_view kTituloError = "Error";

// Concepts screen.
inline constexpr std::string_view kContabilizar =
    "Digite una (F) para contabilizar al Facturar o\nDigite una (P) para contabilizar el Pagar";
inline constexpr std::string_view kGenerar =
    "Digite una (F) para Generar el registro al Facturar o\n"
    "Digite una (P) para Generar el registro al Pagar";
// "El concepto " + code as stored (five characters) + this.
inline constexpr std::string_view kConceptoPrefijo = "El concepto ";
inline constexpr std::string_view kUtilizadoLiquidacion =
    " es utilizado en la liquidación.  No debe ser eliminado";
inline constexpr std::string_view kEliminarTabla =
    "¿Además de borrar el registro va eliminar la tabla?";
// A new code that is already in the catalogue, or whose rule table would be
// a table of the data folder or of the system.
inline constexpr std::string_view kCodigoRepetido = " ya existe en el catálogo";
inline constexpr std::string_view kTablaExistePrefijo = "La tabla ";
inline constexpr std::string_view kTablaExiste =
    " ya existe en la carpeta de datos; digite otro código para el concepto";
inline constexpr std::string_view kTablaSistema =
    " es una tabla del sistema; digite otro código para el concepto";
inline constexpr std::string_view kInteresesPrioridad = "Interéses";

// Parameter table editor.
inline constexpr std::string_view kBorrarFicha = "¿Desea borrar esta ficha?";
inline constexpr std::string_view kPrincipio = "Principio de fichero";
inline constexpr std::string_view kFinal = "Final de Fichero";
inline constexpr std::string_view kSoloImpre = "Además de IMPRE no ha definido más conceptos";
inline constexpr std::string_view kMasDeUnaComa =
    "Existe mas de una coma de separación por concepto";
inline constexpr std::string_view kNoExisteSufijo = " no existe";
inline constexpr std::string_view kCuentaMayor = "¡Ha seleccionado una Cuenta Mayor!";
inline constexpr std::string_view kCodigoNoExiste = "El Código no Existe";
inline constexpr std::string_view kConceptoIncluido = "Concepto ya fue incluido";
inline constexpr std::string_view kNumeroInvalido = "Digite un valor numérico válido";
inline constexpr std::string_view kNumeroGrande = "El valor no cabe en la columna";
// A stored expression that does not parse: this, the text, the position and
// the parser's own message.
inline constexpr std::string_view kExpresionInvalida = "La expresión no es válida: ";
inline constexpr std::string_view kPosicion = "Posición ";
inline constexpr std::string_view kTablaNoExiste = "No existe la tabla ";
inline constexpr std::string_view kEnUso = " está en uso en otra estación; intente más tarde";

// Assessment sheet.
inline constexpr std::string_view kConsejoPresupuesto =
    "Para una Correcta Integración de los Pagos con Presupuesto\n"
    "          Ejecutar el Proceso 'PAGOSANTERIORES'\n"
    "   En Procesos--->Otros Procesos--->Procesos Especiales";
inline constexpr std::string_view kErrorNo = "Error Nº: ";
inline constexpr std::string_view kMensaje = " Mensaje: ";
inline constexpr std::string_view kNoRealizado =
    "El proceso no se realizó: los datos quedan como estaban";

}  // namespace catalog::cmsg
