#pragma once
// Putting new rows in place of a table's rows as one step: the rows of the
// source tables, in order, are written over the first rows of the target
// (rows already equal are left alone) and every row after them is marked
// deleted, all inside one storage transaction. A fault or a kill leaves the
// old rows or the new ones, never a mixture; the caller compacts the target
// after the commit. The target must be open for exclusive use and have the
// sources' layout; it may hold no more rows than it had visible plus deleted.
#include <functional>
#include <string_view>
#include <vector>

#include "storage/folder.h"

namespace processes::detail {

storage::Status reemplazarFilas(storage::DataFolder& folder, storage::Table& destino,
                                const std::vector<std::string_view>& fuentes,
                                const std::function<void()>& antesDeConfirmar = {});

}  // namespace processes::detail
