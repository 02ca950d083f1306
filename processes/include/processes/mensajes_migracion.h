#pragma once
// The texts of the import from the earlier version ("Saldos") and of the
// capture of opening balances ("Captura de Saldos"), exactly as the clerk
// reads them.
#include <string_view>

#include "core/engine_messages.h"

namespace processes::msg {

// The screen "Saldos".
inline constexpr std::string_view kTituloSaldos = "Saldos";
inline constexpr std::string_view kTraerSaldosDe = "Traer saldos de :";
inline constexpr std::string_view kVersionesAnteriores = "Versiones DORUM anteriores";
inline constexpr std::string_view kOtrosProgramas = "Otros programas";
inline constexpr std::string_view kAceptarSaldos = "Aceptar";

// The import.
inline constexpr std::string_view kFaltaArchivo = "Falta el archivo icemp o el archivo ichis";
inline constexpr std::string_view kProcesoFinalizadoImportacion = "Proceso Finalizado";
// Our own texts: the question before anything is changed (the count of
// movements goes between its two parts), the lines the closing box adds for
// a catalogue not found, and the fault box.
inline constexpr std::string_view kPreguntaImportar1 =
    "La importación reemplaza el catálogo de actividades, las actividades de los "
    "establecimientos y las bases declaradas, y elimina definitivamente los ";
inline constexpr std::string_view kPreguntaImportar2 =
    " movimientos de ICTRAKEL para cargar las partidas abiertas de la versión anterior.\n"
    "¿Desea continuar?";
inline constexpr std::string_view kSinIctcate =
    "No se encontró ICTCATE.TAB: no se importaron las categorías de actividades.";
inline constexpr std::string_view kSinIcnov =
    "No se encontró ICNOV.DBF: los ingresos brutos de las bases son los de ICHIS.";
inline constexpr std::string_view kSinCompactar =
    "Los movimientos anteriores quedaron marcados como borrados; reindexe las tablas para "
    "eliminarlos del disco. ";
using core::errmsg::kErrorNo;
using core::errmsg::kTituloError;
inline constexpr std::string_view kLinea = " Linea: ";
using core::errmsg::kMensaje;
inline constexpr std::string_view kImportacionNoRealizada =
    "No se realizó la importación: la carpeta de datos quedó como estaba.";
inline constexpr std::string_view kFaltaCampo = " no tiene el campo ";

// The screen "Captura de Saldos".
inline constexpr std::string_view kTituloCaptura = "Captura de Saldos";
inline constexpr std::string_view kColAnio = "Año Liquidado";
inline constexpr std::string_view kColMatricula = "Matricula";
inline constexpr std::string_view kColIngresos = "Ingresos Brutos";
inline constexpr std::string_view kColConcepto = "Concepto";
inline constexpr std::string_view kColNumero = "Número";
inline constexpr std::string_view kColMonto = "Monto";
inline constexpr std::string_view kColFecha = "Fecha Vence Saldo";
inline constexpr std::string_view kNuevo = "Nuevo";
inline constexpr std::string_view kGuardar = "Guardar";
inline constexpr std::string_view kEliminar = "Eliminar";
inline constexpr std::string_view kSalir = "Salir";

inline constexpr std::string_view kSinConsecutivo =
    "   NO Existe Ningún Consecutivo Activo este Año...\n"
    "      Por favor Actualice los Consecutivos en \n"
    "Dodizo --> Parametrizar --> Parametrizar Consecutivos";
inline constexpr std::string_view kSaldosCargados = "Saldos Cargados Satisfactoriamente";
inline constexpr std::string_view kMensage = " Mensage: ";
inline constexpr std::string_view kNoSePudoGuardar = "No se pudo guardar ";
// Our own texts: the checks of the cells, and a row that cannot be stored.
inline constexpr std::string_view kAnioInvalido =
    "El año liquidado debe tener cuatro dígitos (por ejemplo 2008).";
inline constexpr std::string_view kMatriculaNoRegistrada =
    "No hay un establecimiento registrado con la matrícula ";
inline constexpr std::string_view kConceptoNoExiste = "No existe el concepto ";
inline constexpr std::string_view kNumeroInvalido =
    "El número debe ser IC seguido de seis dígitos (por ejemplo IC000001).";
inline constexpr std::string_view kMontoCero = "El monto del saldo no puede ser 0.";
inline constexpr std::string_view kFechaInvalida =
    "Escriba una fecha válida (día/mes/año) para el vencimiento del saldo.";
inline constexpr std::string_view kFalta = "Falta el dato de la columna ";
inline constexpr std::string_view kFila = " en la fila ";
inline constexpr std::string_view kSinActividad =
    " no tiene una actividad del catálogo (ICMATACT con ICACTIV): no se guardó ningún saldo.";
inline constexpr std::string_view kSinHoja =
    " no está en la copia de la hoja de liquidación (TmpIcmlqprv): no se guardó ningún saldo.";
inline constexpr std::string_view kCapturaEnUso =
    "La captura de saldos está abierta en otra estación de trabajo sobre esta carpeta de "
    "datos.\nCiérrela allí e intente de nuevo.";

}  // namespace processes::msg
