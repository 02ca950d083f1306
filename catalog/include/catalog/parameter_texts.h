#pragma once
// The texts of the general parameters screen and its sub-screens, exactly as
// the treasury reads them, and the turning of an engine error into a Spanish
// sentence for a message box.
#include <string>
#include <string_view>

#include "storage/status.h"

namespace catalog::textos {

// Captions.
inline constexpr std::string_view kParametrizacionGeneral = "Parametrización General";
inline constexpr std::string_view kSeleccioneParametro = "Seleccione Parámetro";
inline constexpr std::string_view kRedondeos = "Parametrizar Redondeos";
inline constexpr std::string_view kCalculoDias = "Cálculos de días ";
inline constexpr std::string_view kExtemporaneidad = "Sanción por Extemporaneidad";
inline constexpr std::string_view kAutorizarDescuentos = "Autorizar Descuentos";
inline constexpr std::string_view kTipoLiquidacion = "Tipo de liquidación";
inline constexpr std::string_view kSdmlv = "Salario Diario Minimo Legal Vigente (S.D.M.L.V)";
inline constexpr std::string_view kFechasVencimiento = "Fechas de Vencimiento para la Liquidación";
inline constexpr std::string_view kConsecutivos = "Parametrización de Consecutivos";
inline constexpr std::string_view kBancos = "Entidades Bancarias para Depósito";
inline constexpr std::string_view kPrescripcion = "Prescripción de Deuda";
inline constexpr std::string_view kAnulacion = "Anulación de Deuda";
inline constexpr std::string_view kCamposAuxiliares = "Campos Auxiliares";
inline constexpr std::string_view kConceptos = "Conceptos";
inline constexpr std::string_view kFactura = "Parametrización de la Factura ";
inline constexpr std::string_view kSalvarComo = "Salvar como";

// Messages the Parts give.
inline constexpr std::string_view kPorcentajeAnoInvalido = "El Porcentaje y/o el Año NO es Válido";
inline constexpr std::string_view kSinConsecutivos = "No definió los números para consecutivos";
inline constexpr std::string_view kAnchoMayor10 = "El valor debe ser mayor a 10";
inline constexpr std::string_view kFormatoNoExiste = "Formato no existe";
inline constexpr std::string_view kBorrarFormato = "¿Desea borrar este formato de factura?";

// Our own texts for input that would be stored in a form its readers
// cannot use.
inline constexpr std::string_view kNumeroSerie =
    "El número debe ser IC seguido de seis dígitos, por ejemplo IC000001";
inline constexpr std::string_view kSinAnoTrabajo =
    "No hay un año de trabajo: fije la fecha de trabajo en la barra de inicio";
inline constexpr std::string_view kSufijoInvalido =
    "El concepto para F4 solo admite letras, dígitos, espacio, _ y - (nombre de la tabla IC + "
    "concepto)";
inline constexpr std::string_view kConceptoMalFormado =
    "Separe los conceptos con comas; no es un código de concepto: ";
inline constexpr std::string_view kFueraDeRango = "El valor debe estar entre 0 y ";
inline constexpr std::string_view kCodigoFormatoVacio = "Digite el código del nuevo formato";
inline constexpr std::string_view kCodigoFormatoLargo =
    "El código del formato admite hasta siete letras o dígitos";
inline constexpr std::string_view kCodigoFormatoRepetido = "Ya existe un formato con el código ";

// "No se pudo procesar la tabla X: <cause in Spanish>".
std::string errorTabla(std::string_view tabla, const storage::Status& st);
// "No se pudo guardar el archivo de parámetros X".
std::string errorArchivo(std::string_view archivo);

}  // namespace catalog::textos
