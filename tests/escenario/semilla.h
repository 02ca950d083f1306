#pragma once
// The state stages 1-3 leave, written directly through storage: the
// provisioned data folder with the accounting program's files, the first
// user, the parameters and the three establishments. The later stages start
// from it when they are developed and tested alone; the test of stages 1-3
// checks that what the screens stored is what this writes.
#include "escenario.h"

namespace escenario {

void sembrarHastaEtapa3(Escenario& e);

}  // namespace escenario
