#pragma once
// The import of the earlier version's data (`traersaldos`): its activity
// classes and categories become the activity catalogue, its establishments
// the register's new rows with their activities, its declarations of "A00"
// the declared bases, and its open items the movement table's rows, which is
// emptied for good first.
//
// The earlier version's tables stand in the data folder, found without regard
// to case or extension: ICEMP, ICHIS and ICTCLAS are required; ICTCATE and
// ICNOV may be missing, and the closing box says which step was skipped.
//
// What it promises:
//  - it asks first, naming how many movements will be removed for good; No
//    changes nothing;
//  - the writes to ICACTIV, ICMAE, ICMATACT, ICLIQBAS and ICTRAKEL are one
//    transaction, so a fault or a kill leaves the folder as it was or wholly
//    imported; the old movements are compacted away after the commit;
//  - every row is keyed by the `matricula` it registers (`codpre`): the
//    movements and the incomes of ICNOV reach it through ICEMP's `codemp`;
//  - owner names are split into surnames and given names only for natural
//    persons (`tipo_ident` 1);
//  - a partly paid item gives its charge and a payment ("CA") of what was
//    paid, on its date; the old code "A05" becomes the concept SUELO.
// The work tables ICHIS1, TEMICHIS and TEMICHIS1 are rewritten by every run
// that goes ahead.
#include <string>
#include <string_view>

#include "core/context.h"
#include "storage/status.h"

namespace processes {

// The options of the screen "Saldos".
inline constexpr int kOrigenVersionAnterior = 1;
inline constexpr int kOrigenOtrosProgramas = 2;

// The concept and detail of an old code ("A00" -> RORAZ); false when the old
// code has no concept.
struct ConceptoAnterior {
    std::string_view codcon;
    std::string_view detalle;
};
bool conceptoDeCodigoAnterior(std::string_view codigo, ConceptoAnterior* out);

// The number formed by the leading digits of an identity text ("12345-6" ->
// 12345); 0 when it starts with none.
int64_t numeroDeIdentidad(std::string_view cedula);

// The import. Shows every message itself; true when it ran to the end.
// Origins other than 1 import nothing.
bool traersaldos(core::Context& ctx, int origen);

}  // namespace processes
