/*
 * Reads the first visible row of the parameter table into memory, with getters by type, and writes
 * chosen fields back to that row. The copy taken by a read does not follow later writes, so
 * callers read again to see them. An empty table is reported as not found, and no row is created.
 */
#include "catalog/settings_row.h"

#include "core/files.h"
#include "core/text.h"
#include "storage/folder.h"

namespace fs = std::filesystem;

namespace catalog {

namespace {

// The first visible row's number, 0 when the table has none.
storage::Result<uint32_t> firstRow(storage::Table& t) {
    auto c = t.scan();
    if (c.valid()) return c.recno();
    // Tells a failed scan from an empty table.
    STORAGE_TRY(c.status());
    return 0u;
}

storage::Result<std::unique_ptr<storage::Table>> openParame(const fs::path& dataFolder) {
    auto folder = storage::DataFolder::open(dataFolder);
    if (!folder) return folder.status();
    return (*folder)->openTable(kIcparame);
}

}  // namespace

storage::Result<SettingsRow> SettingsRow::read(const fs::path& dataFolder) {
    auto t = openParame(dataFolder);
    if (!t) return t.status();
    auto recno = firstRow(**t);
    if (!recno) return recno.status();
    if (*recno == 0) return storage::Status::notFound(std::string(kIcparame));
    auto rec = (*t)->read(*recno);
    if (!rec) return rec.status();
    SettingsRow row;
    const auto& fields = (*t)->fields();
    // Keys are stored in upper case, and value() raises the requested name the same way, so
    // lookups ignore case.
    for (size_t i = 0; i < fields.size(); ++i)
        row.m_values[core::text::upper(fields[i].name)] = (*rec)[i];
    return row;
}

// Gives nullopt for an unknown column, while the typed getters turn that, and a value of another
// type, into 0, empty text or a default date.
std::optional<expr::Value> SettingsRow::value(std::string_view field) const {
    auto it = m_values.find(core::text::upper(field));
    if (it == m_values.end()) return std::nullopt;
    return it->second;
}

int SettingsRow::integer(std::string_view field) const {
    return static_cast<int>(number(field).toInt64());
}

expr::Decimal SettingsRow::number(std::string_view field) const {
    auto v = value(field);
    return v && v->isNumber() ? v->number() : expr::Decimal{};
}

// Only trailing blanks are removed; leading ones are kept.
std::string SettingsRow::text(std::string_view field) const {
    auto v = value(field);
    return v && v->isText() ? std::string(core::text::trimRight(v->text())) : std::string();
}

expr::Date SettingsRow::date(std::string_view field) const {
    auto v = value(field);
    return v && v->isDate() ? v->date() : expr::Date{};
}

storage::Status writeSettings(const fs::path& dataFolder, const FieldValues& values) {
    auto t = openParame(dataFolder);
    if (!t) return t.status();
    storage::Table& tab = **t;
    // Every name is resolved before the row is locked, so one unknown field stops the call with
    // nothing written.
    std::vector<int> index;
    for (const auto& [name, v] : values) {
        int i = tab.fieldIndex(name);
        if (i < 0)
            return storage::Status::invalid(std::string(kIcparame) + "." + std::string(name));
        index.push_back(i);
    }
    auto recno = firstRow(tab);
    if (!recno) return recno.status();
    if (*recno == 0) return storage::Status::notFound(std::string(kIcparame));
    STORAGE_TRY(tab.lockRecord(*recno, 3000));
    // Read under the lock, so that fields outside `values` are written back as they stand now, not
    // as they stood before another workstation's change.
    auto rec = tab.read(*recno);
    // From here to the unlock the status is kept and not returned, otherwise a failure would leave
    // the row locked.
    storage::Status st = rec.status();
    if (st) {
        for (size_t k = 0; k < values.size(); ++k)
            (*rec)[static_cast<size_t>(index[k])] = values[k].second;
        st = tab.update(*recno, *rec);
    }
    storage::Status unlocked = tab.unlockRecord(*recno);
    // A read or write error takes precedence; the unlock's status counts only when the write
    // succeeded.
    return st ? unlocked : st;
}

}  // namespace catalog
