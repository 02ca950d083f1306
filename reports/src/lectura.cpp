/*
 * Walks an input table row by row and hands the caller its cursor, with small readers that turn a
 * field into text, number, integer or date. recorrer resolves the field names once, and the row
 * function then reads by index through texto, numero, entero or fecha. A value of another type
 * becomes an empty or zero result, so row functions need no type checks of their own.
 */
#include "lectura.h"

#include <algorithm>

#include "core/text.h"

namespace reports::detail {

storage::Status recorrer(const std::filesystem::path& folder, std::string_view nombre,
                         std::initializer_list<std::pair<std::string_view, int*>> campos,
                         const std::function<void(const storage::Cursor&)>& fila) {
    auto file = storage::findFile(folder, nombre);
    if (!file) return storage::Status::notFound(std::string(nombre) + " not found");
    auto t = storage::Table::open(*file, {storage::OpenMode::ReadOnly});
    if (!t) return t.status();
    storage::Table& table = *t.value();
    // The indexes are written through the caller's pointers before the first row, so a row
    // function that captured them by reference sees the real positions.
    for (const auto& [name, index] : campos) {
        *index = table.fieldIndex(name);
        if (*index < 0)
            return storage::Status::invalid(std::string(nombre) + " has no field " +
                                            std::string(name));
    }
    storage::Cursor c = table.scan();
    while (c.valid()) {
        fila(c);
        (void)c.next();
    }
    // The result of next() is dropped in the loop because the cursor's own status is returned
    // here.
    return c.status();
}

storage::Status codigosConcepto(const std::filesystem::path& folder,
                                std::vector<std::string>& codigos, bool sinCobradosAlPago) {
    int iCod = -1, iCnt = -1;
    const auto fila = [&](const storage::Cursor& c) {
        std::string cod = core::text::upperTrimmed(texto(c, iCod));
        if (cod.empty()) return;
        if (sinCobradosAlPago && core::text::upperTrimmed(texto(c, iCnt)) == "P") return;
        if (std::find(codigos.begin(), codigos.end(), cod) == codigos.end())
            codigos.push_back(std::move(cod));
    };
    // The field cntblzar is requested only when the filter needs it, since recorrer fails on a
    // missing field.
    if (sinCobradosAlPago)
        return recorrer(folder, "ICCONCEP", {{"codcon", &iCod}, {"cntblzar", &iCnt}}, fila);
    return recorrer(folder, "ICCONCEP", {{"codcon", &iCod}}, fila);
}

std::string texto(const storage::Cursor& c, int i) {
    const expr::Value v = c.get(i);
    return v.isText() ? core::text::trimmed(v.text()) : std::string();
}

expr::Decimal numero(const storage::Cursor& c, int i) {
    const expr::Value v = c.get(i);
    return v.isNumber() ? v.number() : expr::Decimal{};
}

int entero(const storage::Cursor& c, int i) {
    return static_cast<int>(numero(c, i).toInt64());
}

// A date with time loses its time part; anything else gives an empty date.
expr::Date fecha(const storage::Cursor& c, int i) {
    const expr::Value v = c.get(i);
    if (v.isDate()) return v.date();
    if (v.isDateTime()) return v.dateTime().date();
    return {};
}

}  // namespace reports::detail
