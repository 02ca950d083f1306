/*
 * Builds the Spanish messages shown when a table or a settings file fails. The cause is chosen
 * from the status code alone, so the status's own text doesn't appear.
 */
#include "catalog/parameter_texts.h"

#include "core/messages.h"

namespace catalog::textos {

std::string errorTabla(std::string_view tabla, const storage::Status& st) {
    std::string causa;
    // There is no default case: a new storage code needs its own entry here, or the message would
    // end after the colon with no cause.
    switch (st.code()) {
        case storage::Code::NotFound:
            causa = "no existe en la carpeta de datos o está vacía";
            break;
        case storage::Code::Locked:
            causa = "está en uso en otro puesto; intente de nuevo";
            break;
        case storage::Code::Corrupt:
            causa = "está dañada";
            break;
        case storage::Code::Invalid:
            causa = "no tiene la estructura esperada";
            break;
        case storage::Code::IoError:
        case storage::Code::Ok:
            causa = "no se pudo leer o escribir";
            break;
    }
    return std::string(core::msg::kErrorTabla) + std::string(tabla) + ": " + causa;
}

std::string errorArchivo(std::string_view archivo) {
    return "No se pudo guardar el archivo de parámetros " + std::string(archivo) +
           " en la carpeta de datos";
}

}  // namespace catalog::textos
