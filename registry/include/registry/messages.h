/*
 * Holds the wording of the register as compile-time string views over literals, so nothing is
 * built at start-up and the views stay valid for the whole run. Texts common to all record bars
 * are aliases of the constants in core, while the register's own are spelled out here. Several are
 * fragments that the calling code completes with a code, a width, a path or an engine message, so
 * their trailing spaces, colons and brackets are part of the contract. The table of required
 * fields is data as well as text: the save walks it in order and stops at the first empty field.
 */
#pragma once
// Every text the register shows, exactly as the treasury knows it. The record
// bar's own messages stay in English and carry no title of their own.
#include <array>
#include <string_view>

#include "core/record_bar.h"

namespace registry::msg {

// The record bar (no title): core/record_bar.h holds them for every bar.
inline constexpr std::string_view kSinTitulo = core::barmsg::kSinTitulo;
// These aliases view the text defined in core, so a new wording made there reaches the register
// without a change here.
inline constexpr std::string_view kReadOnly = core::barmsg::kReadOnly;
inline constexpr std::string_view kConflicto = core::barmsg::kConflicto;
inline constexpr std::string_view kRecordInUse = core::barmsg::kRecordInUse;
inline constexpr std::string_view kFailedToUpdate = core::barmsg::kFailedToUpdate;
inline constexpr std::string_view kErrorPrefix = core::barmsg::kErrorPrefix;
inline constexpr std::string_view kAskEliminar = core::barmsg::kAskEliminar;
inline constexpr std::string_view kRegistroEliminado = core::barmsg::kRegistroEliminado;
// Unlike its neighbours this is a literal of its own. Fichas::printLayout passes it to the
// open-file dialog when the data folder has no report layout named after the main table.
inline constexpr std::string_view kPickReport = "Pick report:";
inline constexpr std::string_view kTituloError = core::barmsg::kTituloError;

// Tool tips and status-bar texts of the ten buttons.
inline constexpr std::string_view kTipPrimero = "Primero";
inline constexpr std::string_view kTipAnterior = "Anterior";
inline constexpr std::string_view kTipSiguiente = "Siguiente";
inline constexpr std::string_view kTipUltimo = "Ultimo";
inline constexpr std::string_view kTipBuscar = "Buscar";
inline constexpr std::string_view kTipImprimir = "Imprimir";
inline constexpr std::string_view kTipNuevo = "Nuevo";
inline constexpr std::string_view kTipGrabar = "Grabar";
inline constexpr std::string_view kTipEditar = "Editar";
inline constexpr std::string_view kTipDeshacer = "Deshacer";
inline constexpr std::string_view kTipBorrar = "Borrar";
inline constexpr std::string_view kTipSalir = "Salir";
inline constexpr std::string_view kStatusTop = "Go to top of table";
inline constexpr std::string_view kStatusPrev = "Skip to previous record";
inline constexpr std::string_view kStatusNext = "Skip to next record";
inline constexpr std::string_view kStatusEnd = "Go to bottom of table";
inline constexpr std::string_view kStatusFind = "Search for records";
inline constexpr std::string_view kStatusPrint = "Print to report";
inline constexpr std::string_view kStatusAdd = "Add new record / Save edits";
inline constexpr std::string_view kStatusEdit = "Edit existing record / Revert edits";
inline constexpr std::string_view kStatusDelete = "Delete existing record";
inline constexpr std::string_view kStatusExit = "Exit input form";

// The register screen (title "Rerirezar o Zedadeze").
inline constexpr std::string_view kCaption = "Establecimientos";
inline constexpr std::string_view kDigiteMatricula = "Digite una Matrícula";
// Shown both when the clerk leaves the code box and inside the save. In both cases the code then
// goes back to the one held in m_oldMatricula.
inline constexpr std::string_view kMatriculaYaExiste = "MATRICULA YA EXISTE";
inline constexpr std::string_view kNoPuedeIrVacio = "no puede ir vacio";
// Stands between code and name in Fichas::heading. The two spaces on each side belong to the text,
// because heading() adds none.
inline constexpr std::string_view kSeparadorEncabezado = "  -  ";

// The required fields of the save, in the order they are checked, with the
// first line of their message ("\n" and kNoPuedeIrVacio follow).
struct Requerido {
    // Key handed to Fichas::value, not a label. A name the table lacks reads there as empty text,
    // so a misspelt entry would make the check refuse each save that reaches it.
    std::string_view field;
    std::string_view line;
};
// Order decides which message the clerk sees: with both matricula and persona empty, only the
// matricula text appears. Zero in a numeric field counts as empty, so a numeric tipo_ident of 0 is
// refused too. The size is written out, so a new entry needs the 9 raised, and a count larger than
// the list would add blank entries.
inline constexpr std::array<Requerido, 9> kRequeridos{{
    {"matricula", "El campo matricula del Establecimiento"},
    {"num_ide_es", "El campo No. Indentificación del Establecimiento"},
    {"nombre_est", "El campo Nombre del Establecimiento"},
    {"tipo_idest", "El campo Tipo de Identificación del Establecimiento"},
    {"apellidos", "El campo Apellidos Representante Legal"},
    {"nombres", "El campo Nombres Representante Legal"},
    {"tipo_ident", "El campo Tipo de Identificación del Propietario"},
    {"numero_ide", "El campo Número de Identificación"},
    {"persona", "El Tipo de Persona del Propietario"},
}};

// Pages.
inline constexpr std::string_view kPaginaEstablecimiento = "ESTABLECIMIENTO";
inline constexpr std::string_view kPaginaRepresentante = "REPRESENTANTE";
inline constexpr std::string_view kPaginaLiquidacion = "LIQUIDACIÓN";
inline constexpr std::string_view kPaginaAuxiliares = "AUXILIARES";

// The auxiliary code picker.
inline constexpr std::string_view kTablasAuxiliares = "Tablas Auxiliares";
inline constexpr std::string_view kHeaderCodigo = "Código";
inline constexpr std::string_view kHeaderDescripcion = "Descripción";
inline constexpr std::string_view kAceptar = "Aceptar";
inline constexpr std::string_view kCancelar = "Cancelar";

// Our own texts for faults the register reports rather than hides.
inline constexpr std::string_view kSufijoInvalido =
    "Nombre de tabla auxiliar no válido (solo letras, dígitos, espacio, _ y -): IC";
// Ends in "IC" because Fichas::auxF4 appends the trimmed suffix directly: the suffix "MUN" gives
// "... IC" joined to "MUN", that is "ICMUN".
inline constexpr std::string_view kTablaAuxiliarNoExiste = "No existe la tabla auxiliar IC";
inline constexpr std::string_view kErrorTabla = "No se pudo procesar la tabla ";
inline constexpr std::string_view kRegistroEnUso =
    "Establecimientos está abierta en otro puesto de trabajo sobre esta misma carpeta de "
    "datos.\nNo puede abrirse aquí hasta que la cierren allí.";
inline constexpr std::string_view kNoSePudoComprobar =
    "No se pudo comprobar si la matrícula ya existe: ";
// The open bracket is closed by Fichas::pictureButton, which appends the field width, then "): "
// and the path.
inline constexpr std::string_view kFotoMuyLarga = "La ruta de la imagen no cabe en el campo foto (";

// The liquidation page and its pickers.
inline constexpr std::string_view kYaExisteValor = "Ya existe un valor";
inline constexpr std::string_view kYaExistePorcentaje = "Ya existe un porcentaje";
inline constexpr std::string_view kCantidadPositiva = "DIGITE UN VALOR POSITIVO, PIENSE UN POCO";
// The limits 999 and 999999 are literals within the sentence, so the text does not follow a change
// of the limits themselves.
inline constexpr std::string_view kCantidadMuyGrande =
    "La cantidad o el monto total no caben (cantidad hasta 999, total hasta 999999).";
// Carries its own three trailing spaces, and Fichas::tituloJuegos appends the code directly.
// kOtrosEstablecimientos has none, so tituloOtros adds them itself.
inline constexpr std::string_view kJuegosPermitidos = "Juegos Permitidos   ";
inline constexpr std::string_view kOtrosEstablecimientos = "Otros Establecimientos";
inline constexpr std::string_view kTablaDescuentos = "Tabla de Descuentos Especiales";
inline constexpr std::string_view kCuadroActividades = "Cuadro de Actividades";
inline constexpr std::string_view kActividades = "Actividades";
inline constexpr std::string_view kDeseaBorrarFicha = "¿Desea borrar esta ficha?";
inline constexpr std::string_view kAtencion = "¡ATENCION!";
inline constexpr std::string_view kPrincipio = "Principio de fichero";
inline constexpr std::string_view kFinal = "Final de Fichero";
inline constexpr std::string_view kListaActividadesEnUso =
    "La lista de actividades está abierta en otro puesto de trabajo sobre esta misma carpeta "
    "de datos.\nNo puede abrirse aquí hasta que la cierren allí.";

}  // namespace registry::msg
