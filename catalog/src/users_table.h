#pragma once
// Reading and writing ICPASSWO rows, shared by the users screen, the
// add-user dialog and the login.
#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "storage/folder.h"
#include "storage/table.h"

namespace catalog::users_detail {

inline constexpr std::string_view kPasswo = "ICPASSWO";

// The trimmed text of a field of a row; empty when the field is missing or
// not text.
std::string text(const storage::Table& t, const storage::Record& r, std::string_view field);
bool logical(const storage::Table& t, const storage::Record& r, std::string_view field);
// Sets a field when the table has it.
void set(const storage::Table& t, storage::Record& r, std::string_view field, expr::Value v);

// The visible row whose trimmed `field` equals `value` exactly.
storage::Result<std::optional<uint32_t>> findRow(storage::Table& t, std::string_view field,
                                                 std::string_view value);

// Opens a table of the data folder with its tags.
storage::Result<std::unique_ptr<storage::Table>> openTable(core::Context& ctx,
                                                           std::string_view name,
                                                           storage::OpenMode mode);

// Tells the user that a table could not be used, in Spanish.
void tellTableError(core::Dialogs& dialogs, std::string_view table, const storage::Status& st,
                    std::string_view title);

// Invalid when the table's `pass` field cannot hold the hash whole.
storage::Status hashFits(const storage::Table& t, const std::string& hash);
// Stores a password hash in a row and, when given, the day it was set.
// Refused (Invalid) when the table's `pass` field cannot hold the hash whole.
storage::Status storeHash(storage::Table& t, uint32_t recno, const std::string& hash,
                          std::optional<expr::Date> fechapass);

}  // namespace catalog::users_detail
