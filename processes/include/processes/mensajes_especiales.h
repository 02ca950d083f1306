/*
 * Supplies the wording for the boxes, questions and input labels of the special processes, and
 * holds no logic or state. Whole sentences can be shown as they stand, while the others are
 * fragments that the caller joins around a month, year, amount, count or table name. The fragments
 * carry their own blanks and punctuation at the edges, so trimming one runs words together in the
 * finished sentence. Being inline constexpr, a constant is one object across the program, which is
 * why one name must not have two texts.
 */
#pragma once
// The texts of the special processes, exactly as the clerk reads them (the
// fault box's parts are those of core/engine_messages.h). The other processes'
// texts share this namespace and one program links them all, so a name
// here never repeats one of theirs with another text.
#include <string_view>

namespace processes::msg {

inline constexpr std::string_view kTituloProcesos = "Procesos";
inline constexpr std::string_view kNombreProceso = "Nombre Proceso";
inline constexpr std::string_view kMes = "MES";
inline constexpr std::string_view kRealizadoConExito = "Proceso Realizado con Exito";
inline constexpr std::string_view kDescuentosCuadrados = "Descuentos Cuadrados con Exito";
// Followed by the month and kParaIntegrar.
inline constexpr std::string_view kNoHayMovimientos = "No hay movimientos en el mes ";
// The leading blank separates it from the month: kNoHayMovimientos, "03" and this give "No hay
// movimientos en el mes 03 para integrar."
inline constexpr std::string_view kParaIntegrar = " para integrar.";
// Followed by the month.
inline constexpr std::string_view kReorganice = "Por Favor Reorganice Contabilidad en el MES ";

// Our own texts.
// Followed by the name typed.
inline constexpr std::string_view kProcesoDesconocido = "No existe un proceso especial llamado ";
// Starts with a line break so that it stands on its own line after a description such as
// kPreguntaTipos, which ends in a full stop and asks nothing itself.
inline constexpr std::string_view kDeseaContinuar = "\n¿Desea continuar?";
inline constexpr std::string_view kPreguntaTipos =
    "TIPOS: los pagos (tipo \"CA\") con comprobante \"NC\" de ICTRAKEL pasarán a comprobante "
    "\"IN\".";
// The twelve columns named here tell the clerk what counts as repeated: two rows equal in all but
// the hour are not a repeat. If the comparison changes, this list has to change with it.
inline constexpr std::string_view kPreguntaXxeli =
    "XXELI: se eliminarán de ICTRAKEL los movimientos repetidos (iguales en cuenta, "
    "establecimiento, emisión, tipo, factura, comprobante, vencimiento, detalle, tipo de "
    "comprobante, hora, concepto y monto); queda el primero de cada grupo, y el resultado "
    "también en la tabla TRAKEL.";
inline constexpr std::string_view kPreguntaDescuentos =
    "Descuentos: se eliminarán de ICMATDES las filas sin descuentos y se compactará la tabla.";
inline constexpr std::string_view kPreguntaLiquidar =
    "LIQUIDAR: se agregarán a ICLIQBAS las bases declaradas de cada saldo capturado en ICTRASAL, "
    "una por actividad del establecimiento y tarifa de ICACTIV; las bases existentes se "
    "conservan.";
// Differs from kProcesoFinalizado of mensajes_recaudo.h in one capital letter of the text, hence
// its own name; merging them would alter what the clerk reads.
inline constexpr std::string_view kProcesoFinalizadoEspecial = "Proceso finalizado";
// Identifiers are case-sensitive, so this one is distinct from kProcesoFinalizado in the same
// namespace; take care which of the two is typed.
inline constexpr std::string_view kPROCESOFINALIZADO = "PROCESO FINALIZADO";
inline constexpr std::string_view kEstablecimiento = "Establecimiento";
inline constexpr std::string_view kFactura1 = "Factura (solo pagos)";
inline constexpr std::string_view kComprobante1 = "Comprobante (solo pagos)";
inline constexpr std::string_view kFactura2 = "Segunda factura";
inline constexpr std::string_view kComprobante2 = "Segundo comprobante";
inline constexpr std::string_view kMatriculaInvalida =
    "La matrícula debe tener de una a cinco letras o dígitos";
// IC000001 fits the rule stated here; IC1 does not, since the zeros count towards the six digits.
inline constexpr std::string_view kDocumentoInvalido =
    "El número debe ser \"IC\" seguido de seis dígitos";
inline constexpr std::string_view kMontoInvalido = "Digite un valor mayor que cero";
inline constexpr std::string_view kCuentaVacia = "Digite la cuenta";
// Speaks only of the upper limit because a Texto parameter may be left empty.
inline constexpr std::string_view kTextoLargo = "El código admite a lo sumo 40 caracteres";
inline constexpr std::string_view kTarifa = "Valor de la sistematización";
inline constexpr std::string_view kCuentaCobrar = "Cuenta por cobrar";
inline constexpr std::string_view kPagoSistematizacion = "Pago de Sistematización";
// Ends in "de " because the amount of the new RECOF movement comes next.
inline constexpr std::string_view kPreguntaQuelvar =
    "QUELVAR: se eliminarán todos los movimientos del concepto RECOF y se agregará a cada pago "
    "(factura, comprobante y establecimiento) un movimiento RECOF de ";
// Named apart from kAnioInvalido of mensajes_migracion.h, which shares the namespace but words its
// message for the balance capture.
inline constexpr std::string_view kAnioDeParametroInvalido = "El año debe tener cuatro dígitos";
inline constexpr std::string_view kAnio = "Año a reiniciar";
// Followed by the year and kPreguntaReinicio2.
inline constexpr std::string_view kPreguntaReinicio =
    "REINICIO: se eliminarán los movimientos emitidos en ";
// Opens with a comma because the year comes directly before it: "emitidos en 2008, los
// comprobantes".
inline constexpr std::string_view kPreguntaReinicio2 =
    ", los comprobantes \"IC\" de los meses 01 a 03 de contabilidad, y la numeración del año "
    "volverá a IC000001.";
inline constexpr std::string_view kTransaccionRealizada = "Transacción Realizada con Exito";
inline constexpr std::string_view kReorganizarSistema =
    "Debe Reorganizar y Reindexar Rerirezar o Zedadeze!!!";
inline constexpr std::string_view kReorganizarContabilidad =
    "Debe Reorganizar y Reindexar el Módulo de Contabilidad ";
inline constexpr std::string_view kParametrosDe = "Parámetros de ";
// The counterpart of kMontoInvalido for MontoOCero parameters: 0 is refused under that text and
// accepted under this one.
inline constexpr std::string_view kMontoOCeroInvalido = "Digite un valor de cero o más";
inline constexpr std::string_view kCodigoInvalido = "Digite el código, de uno a veinte caracteres";
// 31/02/2008 fails because the day does not exist, and 05/03/08 because the year has two digits.
inline constexpr std::string_view kFechaDeParametroInvalida =
    "Digite una fecha que exista, como día/mes/año con el año de cuatro dígitos";
// The values AJUSTEPAGOS asks for.
inline constexpr std::string_view kFacturaFormu = "Factura del pago de FORMU";
inline constexpr std::string_view kValorFormu = "Valor pagado de FORMU";
inline constexpr std::string_view kFacturaPagos = "Factura de los pagos a corregir";
inline constexpr std::string_view kAnioPagos = "Año gravable de esos pagos";
// Followed by the concept code.
inline constexpr std::string_view kValorDe = "Valor pagado de ";
inline constexpr std::string_view kInteresRoraz = "Interés pagado de RORAZ";
inline constexpr std::string_view kNuevaFactura = "Nueva factura de esos pagos";
inline constexpr std::string_view kNuevoVence = "Nuevo vencimiento de esos pagos";
// Followed by the pair's number.
inline constexpr std::string_view kCuentaAnterior = "Cuenta a reemplazar ";
// Carries the same pair number as kCuentaAnterior, so "Cuenta a reemplazar 1" and "Cuenta nueva 1"
// can be read together.
inline constexpr std::string_view kCuentaNueva = "Cuenta nueva ";
inline constexpr std::string_view kPredio = "Predio (JVTRAKEL)";
inline constexpr std::string_view kAnioPredio = "Año de los cargos del predio";
inline constexpr std::string_view kVencePredio = "Vencimiento de los cargos del predio";
// The question of AJUSTEPAGOS, in parts around the values typed.
inline constexpr std::string_view kPreguntaAjuste =
    "AJUSTEPAGOS: se corregirán los pagos del establecimiento ";
// The dash makes each correction a list entry, but the fragment has no line break, so the joining
// code must add it. With kAjusteQuedaEn it reads "- El pago de FORMU de la factura IC000001
// quedará en 50000".
inline constexpr std::string_view kAjusteFormu = "- El pago de FORMU de la factura ";
inline constexpr std::string_view kAjusteQuedaEn = " quedará en ";
inline constexpr std::string_view kAjustePagos = "- En los pagos de la factura ";
inline constexpr std::string_view kAjusteDelAnio = " del año ";
// Opens a parenthesis that no constant here closes; the code placing the interest has to add the
// closing one.
inline constexpr std::string_view kAjusteInteres = " (interés ";
inline constexpr std::string_view kAjusteConFactura = ", con la factura ";
inline constexpr std::string_view kAjusteYVence = " y el vencimiento ";
// Ends the entry on the invoice's payments with its own full stop, and warns that the PATNE and
// FORMU rows are removed, not corrected.
inline constexpr std::string_view kAjusteBorra = "; se eliminarán los de PATNE y FORMU.";
inline constexpr std::string_view kAjusteCuentas = "- En todos los movimientos, las cuentas ";
inline constexpr std::string_view kAjustePredio = "- En JVTRAKEL, los cargos del predio ";
inline constexpr std::string_view kAjusteVenceran = " vencerán el ";
// Followed by the matricula, then kMovimientos, the count and ")".
inline constexpr std::string_view kPreguntaMalvora =
    "malvora: se eliminarán todos los movimientos del establecimiento ";
inline constexpr std::string_view kPreguntaBorraca =
    "BORRACA: se eliminarán los movimientos del establecimiento ";
// Leaves its parenthesis open for the count: with 12 movements the caller finishes it as "
// (movimientos: 12)".
inline constexpr std::string_view kMovimientos = " (movimientos: ";
// Followed by the month, " de ", the year, " (", the count and kFilasDeRecibo.
inline constexpr std::string_view kPreguntaReintegrar =
    "ReIntegrar: se entregarán de nuevo a contabilidad los recibos del mes ";
// Unlike kMovimientos, it closes the parenthesis and the sentence itself, so the caller supplies
// only the opening one: "03 de 2008 (12 filas de recibo)."
inline constexpr std::string_view kFilasDeRecibo = " filas de recibo).";
// Followed by the table's name and kTablaOcupada2.
inline constexpr std::string_view kTablaOcupada = "La tabla ";
inline constexpr std::string_view kTablaOcupada2 =
    " está en uso por otra estación de trabajo; ciérrela allí e intente de nuevo.";
// The table's name goes after the final blank; no full stop is included.
inline constexpr std::string_view kNoExisteTabla = "No existe la tabla ";
inline constexpr std::string_view kNoSeRealizo = "No se realizó el proceso.";

}  // namespace processes::msg
