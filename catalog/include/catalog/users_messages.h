/*
 * Gathers the Spanish texts that the user dialogs show, as compile-time views over string
 * literals, plus one function that builds a question around a name. The constants are inline
 * constexpr, so any number of source files can include them and share one definition, and the
 * literals they view last as long as the program. Callers pass them on unchanged; spelling,
 * accents and dots are part of each text.
 */
#pragma once
// The texts of the users screen, the add-user dialog and the login, exactly
// as the treasury knows them, and our own for the faults they must report.
#include <string>
#include <string_view>

namespace catalog::msg {

// The two titles differ in accent, case and punctuation, so one cannot stand in for the other.
inline constexpr std::string_view kTituloAtencion = "Atención...";
inline constexpr std::string_view kTituloEliminar = "¡ATENCION!";

// Users screen.
inline std::string askEliminar(std::string_view nombre) {
    // The name is copied into a string first, which lets the literals be joined to it and leaves a
    // result that owns its characters. "ANA" gives "¿Desea eliminar el usuario ANA?".
    return "¿Desea eliminar el usuario " + std::string(nombre) + "?";
}

// Add-user dialog (the first-user variant words the empty name differently).
inline constexpr std::string_view kNombreVacio = "Debe Ingresar un Nombre de Usuario...";
inline constexpr std::string_view kNombreVacioPrimero = "Debe Ingresar una Nombre de Usuario...";
inline constexpr std::string_view kUsuarioYaExiste =
    "El Usuario YA Existe en la Tabla de Usuarios del Sistema...";
inline constexpr std::string_view kDebeModificarContrasena = "Debe Modificar la Contraseña...";
inline constexpr std::string_view kNoCoincide =
    "NO Coincide Nueva Contraseña con Repetir Contraseña ...";
inline constexpr std::string_view kUsuarioAgregado = "El usuario ha sido agregado...";
inline constexpr std::string_view kUsuarioAgregadoTodos =
    "El usuario ha sido agregado con todos los privilegios...";

// Login.
inline constexpr std::string_view kUsuarioNoExiste =
    "El Usuario NO Existe en la Tabla de Usuarios del Sistema...";
inline constexpr std::string_view kUsuarioBloqueado =
    "El Usuario esta Bloqueado. Consulte a Sistemas...";
inline constexpr std::string_view kContrasenaDiferente =
    "Debe Especificar una Contraseña Diferente a la Anterior ...";
inline constexpr std::string_view kIngreseContrasena = "Debe Ingresar una Contraseña...";
inline constexpr std::string_view kContrasenaErronea = "Contraseña Erronea...";
inline constexpr std::string_view kContrasenaModificada = "La Contraseña ha sido Modificada...";
inline constexpr std::string_view kCargandoBitacora = "Cargando Bitacora de Usuarios...";
inline constexpr std::string_view kUsuarioNoRegistrado = "Usuario No registrado...";
inline constexpr std::string_view kRegistrandoUsuario = "Registrando Usuario...";

// Our own texts.
inline constexpr std::string_view kSinContrasena =
    "El Usuario no tiene Contraseña Asignada. Consulte a Sistemas...";
inline constexpr std::string_view kSinPermiso = "El Usuario no tiene Permiso para esta Opción...";
inline constexpr std::string_view kTablaEnUso =
    "La tabla de usuarios está en uso en otra estación o pantalla. Intente más tarde...";
// Unlike its neighbours it ends in a blank and has no dots: it is a prefix, to be completed by
// what follows it.
inline constexpr std::string_view kErrorTablaUsuarios = "No se pudo procesar la tabla ";
// The compiler joins the two literals, so the blank that ends the first one keeps "el" and
// "relleno" apart.
inline constexpr std::string_view kSinClaveInstalacion =
    "No se puede verificar la contraseña: la configuración de la instalación no tiene el "
    "relleno y la clave de las contraseñas...";
inline constexpr std::string_view kNoSeProtegio = "No se pudo proteger la contraseña...";
inline constexpr std::string_view kNombreLargo = "El Nombre de Usuario es demasiado largo...";

}  // namespace catalog::msg
