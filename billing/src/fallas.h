#pragma once
// How a fault of the engine that stopped a posting reaches the clerk: a box
// titled "Error" with "Error Nº: ", the fault's kind and its Spanish
// sentence, then the line saying what was not done.
#include <string>
#include <string_view>

#include "core/engine_messages.h"
#include "core/ports/dialogs.h"
#include "storage/status.h"

namespace billing::detail {

inline void mostrarFalla(core::Dialogs& dialogs, const storage::Status& st,
                         std::string_view noRealizado) {
    dialogs.message(core::Icon::Stop,
                    "Error Nº: " + std::to_string(static_cast<int>(st.code())) +
                        " Mensaje: " + core::spanishMessage(st) + "\n" + std::string(noRealizado),
                    "Error");
}

}  // namespace billing::detail
