/*
 * Lists the establishments of ICMAE, orders, searches and filters them, and passes the chosen one
 * to a receiver. The light rows stay in m_rows, m_view holds indexes into them in display order,
 * and m_current is a position in m_view, so reordering moves no row data. open() must succeed
 * before filtering or accepting, because both need the table it keeps. Accepting goes back to the
 * table by record number for the fields the list does not carry, then calls the receiver
 * registered under the session's current selector.
 */
#include <algorithm>
#include <tuple>

#include "core/lookups/establishment_lookup.h"
#include "core/lookups/table_access.h"
#include "core/lookups/text_match.h"

namespace core::lookups {

namespace {

bool logicalOf(const expr::Value& v) {
    return v.isLogical() && v.logical();
}
// A value that is not a number becomes a default Decimal, so the numeric fields of the result hold
// a number even when the column is missing.
expr::Value numberOf(const expr::Value& v) {
    return v.isNumber() ? v : expr::Value(expr::Decimal{});
}

// Pads with blanks and never cuts: "AB" at width 4 gains two blanks, while text already at or over
// the width comes back unchanged.
std::string padTo(std::string s, int width) {
    if (static_cast<int>(s.size()) < width) s.append(static_cast<size_t>(width) - s.size(), ' ');
    return s;
}

}  // namespace

// Column positions are looked up once here, so reading each record needs no search by name. A
// missing column keeps a negative index, which both reading methods check for.
EstablecimientoReader::EstablecimientoReader(const storage::Table& t)
    : m_matricula(t.fieldIndex("matricula")),
      m_nombreEst(t.fieldIndex("nombre_est")),
      m_nombres(t.fieldIndex("nombres")),
      m_apellidos(t.fieldIndex("apellidos")),
      m_numeroIde(t.fieldIndex("numero_ide")),
      m_codBarras(t.fieldIndex("cod_barras")),
      m_numIdeEs(t.fieldIndex("num_ide_es")),
      m_tipoIdest(t.fieldIndex("tipo_idest")),
      m_industrial(t.fieldIndex("industrial")),
      m_comercial(t.fieldIndex("comercial")),
      m_servicios(t.fieldIndex("servicios")),
      m_financiero(t.fieldIndex("financiero")),
      m_tipoIdent(t.fieldIndex("tipo_ident")),
      m_direccion(t.fieldIndex("direccion")) {
    // Both reading methods pad the matricula to this width, so a listed row and a full record give
    // the same key form.
    if (m_matricula >= 0) m_matriculaWidth = t.fields()[static_cast<size_t>(m_matricula)].width;
}

Establecimiento EstablecimientoReader::fromRecord(const storage::Record& r, uint32_t recno) const {
    auto get = [&](int i) {
        // A missing column, or one past the end of the record, reads as empty text, which the
        // helpers turn into an empty string, a default number or false.
        return i >= 0 && static_cast<size_t>(i) < r.size() ? r[static_cast<size_t>(i)]
                                                           : expr::Value(std::string());
    };
    Establecimiento e;
    e.recno = recno;
    e.matricula = padTo(textOf(get(m_matricula)), m_matriculaWidth);
    e.nombreEst = textOf(get(m_nombreEst));
    e.nombres = textOf(get(m_nombres));
    e.apellidos = textOf(get(m_apellidos));
    e.numeroIde = numberOf(get(m_numeroIde));
    e.codBarras = textOf(get(m_codBarras));
    e.numIdeEs = textOf(get(m_numIdeEs));
    e.tipoIdest = numberOf(get(m_tipoIdest));
    e.industrial = logicalOf(get(m_industrial));
    e.comercial = logicalOf(get(m_comercial));
    e.servicios = logicalOf(get(m_servicios));
    e.financiero = logicalOf(get(m_financiero));
    e.tipoIdent = numberOf(get(m_tipoIdent));
    e.direccion = textOf(get(m_direccion));
    return e;
}

// Builds the light row from the cursor, with only the fields that the list orders and searches by.
// The raw bytes are copied into strings, so the row does not depend on the cursor once it moves
// on.
EstablecimientoListado EstablecimientoReader::listedFromCursor(const storage::Cursor& c) const {
    // Plain ASCII bytes are their own UTF-8; anything else goes through the
    // table's code page.
    auto text = [&](int i) -> std::string {
        if (i < 0) return {};
        std::string_view raw = c.raw(i);
        for (char ch : raw)
            if (static_cast<unsigned char>(ch) >= 0x80) return textOf(c.get(i));
        return std::string(raw);
    };
    EstablecimientoListado e;
    e.recno = c.recno();
    e.matricula = padTo(text(m_matricula), m_matriculaWidth);
    e.nombreEst = text(m_nombreEst);
    e.nombres = text(m_nombres);
    e.apellidos = text(m_apellidos);
    if (m_numeroIde >= 0) {
        expr::Value n = c.get(m_numeroIde);
        // If the value is not numeric, the field keeps its initial value.
        if (n.isNumber()) e.numeroIde = n.number();
    }
    return e;
}

// Ties each heading to a field, an order and an index tag. sortView() takes the tag from here, so
// a new order needs an entry here as well as a case in its comparison.
const std::array<EstablishmentLookup::Column, 5>& EstablishmentLookup::columns() {
    static const std::array<Column, 5> kColumns{{
        {"Matrícula", "matricula", Order::Matricula, "icmaex1"},
        {"Nombre del Establecimiento", "nombre_est", Order::Nombre, "icmaex2"},
        {"Propietario", "nombres", Order::Propietario, "icmaex3"},
        {"Apellidos", "apellidos", Order::Apellidos, "icmaex4"},
        {"No. Identificación", "numero_ide", Order::Identificacion, "icmaex5"},
    }};
    return kColumns;
}

EstablishmentLookup::EstablishmentLookup(Session& session, Targets& targets,
                                         std::filesystem::path dataFolder)
    : m_session(session), m_targets(targets), m_folder(std::move(dataFolder)) {}

EstablishmentLookup::~EstablishmentLookup() = default;

storage::Status EstablishmentLookup::readAll(std::vector<EstablecimientoListado>& out) {
    out.clear();
    // The count only reserves space; if it cannot be had, the scan goes ahead and the vector grows
    // as needed.
    if (auto n = m_table->count()) out.reserve(n.value());
    EstablecimientoReader reader(*m_table);
    auto c = m_table->scan(false);
    while (c.valid()) {
        out.push_back(reader.listedFromCursor(c));
        STORAGE_TRY(c.next());
    }
    // The loop stops at the end of the table or on a failed cursor, so the cursor's status decides
    // which of the two is reported.
    return c.status();
}

// Looked up on each call, so it follows changes to the session selector; null when nothing is
// registered under it.
EstablishmentReceiver* EstablishmentLookup::receiver() const {
    return m_targets.receiver(m_session.text(var::kF4de));
}

storage::Status EstablishmentLookup::open() {
    auto t = openShared(m_folder, "ICMAE");
    if (!t) return t.status();
    m_table = std::move(t.value());
    // A missing or stale index only costs the tag orders their speed.
    (void)m_table->openIndex();
    STORAGE_TRY(readAll(m_rows));
    // The view starts with row i at position i, which shows the rows in scan order.
    m_view.resize(m_rows.size());
    for (size_t i = 0; i < m_rows.size(); ++i) m_view[i] = static_cast<int>(i);
    m_order = Order::None;
    m_filtered = false;
    m_current = m_view.empty() ? std::nullopt : std::optional<int>(0);

    EstablishmentReceiver* r = receiver();
    // The receiver is notified before its code is read, so anything it changes in response is
    // already reflected in that code.
    if (r) r->lookupOpening();
    std::string code = r ? text::trimmed(r->callerCode()) : std::string();
    if (!code.empty()) {
        // The view is in scan order here, so the smallest matching matricula has to be sought over
        // all rows: for "12" and rows "129", "120", "13" the cursor lands on "120". With no match
        // the selection is cleared rather than left on the first row.
        std::optional<int> best;
        for (int p = 0; p < rowCount(); ++p) {
            const auto& m = row(p).matricula;
            if (text::startsWith(m, code) && (!best || m < row(*best).matricula)) best = p;
        }
        m_current = best;
    }
    return {};
}

void EstablishmentLookup::setCurrent(std::optional<int> position) {
    // m_current must be empty or a valid index into m_view, because orderBy() and aceptar()
    // subscript with it unchecked.
    if (position && (*position < 0 || *position >= rowCount())) position.reset();
    m_current = position;
}

// Turns an index into m_rows back into a display position, by a linear pass over the view.
std::optional<int> EstablishmentLookup::positionOf(int rowIndex) const {
    for (int p = 0; p < rowCount(); ++p)
        if (m_view[static_cast<size_t>(p)] == rowIndex) return p;
    return std::nullopt;
}

// Rearranges m_view only. An unfiltered list takes its order from the index tag when there is one;
// otherwise, or if reading the tag fails, the rows are compared in memory.
storage::Status EstablishmentLookup::sortView(Order order) {
    std::string_view tag;
    for (const auto& c : columns())
        if (c.order == order) tag = c.tag;
    if (order == Order::None) {
        // Row indexes were given out in scan order, so sorting them as numbers restores that
        // order.
        std::sort(m_view.begin(), m_view.end());
        return {};
    }
    bool haveTag = false;
    if (!m_filtered && m_table) {
        for (const auto& td : m_table->tags())
            if (text::upper(td.name) == text::upper(tag)) haveTag = true;
    }
    if (haveTag) {
        auto recnos = m_table->ordered(tag);
        if (recnos) {
            uint32_t maxRec = 0;
            for (const auto& r : m_rows) maxRec = std::max(maxRec, r.recno);
            // Maps a record number to its row index, with -1 for numbers not in the list. Rows
            // with record numbers 2 and 5 give six entries: entry 2 holds 0, entry 5 holds 1 and
            // the others -1.
            std::vector<int> byRecno(maxRec + 1, -1);
            for (size_t i = 0; i < m_rows.size(); ++i)
                byRecno[m_rows[i].recno] = static_cast<int>(i);
            std::vector<int> view;
            view.reserve(m_rows.size());
            std::vector<char> seen(m_rows.size(), 0);
            for (uint32_t rn : recnos.value()) {
                // The table is shared, so the index may name records that were not read into the
                // list. Those are skipped, as are repeats, and each row enters the view once.
                if (rn > maxRec || byRecno[rn] < 0 || seen[static_cast<size_t>(byRecno[rn])])
                    continue;
                seen[static_cast<size_t>(byRecno[rn])] = 1;
                view.push_back(byRecno[rn]);
            }
            // Rows the tag does not know (it should know them all) go last.
            for (size_t i = 0; i < m_rows.size(); ++i)
                if (!seen[i]) view.push_back(static_cast<int>(i));
            m_view = std::move(view);
            return {};
        }
    }
    // The same key order, computed here: a filtered list, or no tag in the index.
    auto less = [&](int a, int b) {
        const auto& x = m_rows[static_cast<size_t>(a)];
        const auto& y = m_rows[static_cast<size_t>(b)];
        switch (order) {
            case Order::Matricula:
                return x.matricula < y.matricula;
            case Order::Nombre:
                return x.nombreEst < y.nombreEst;
            case Order::Propietario:
                // Propietario compares apellidos first and Apellidos compares nombres first;
                // searchChanged() searches the same leading field for each, so the two must change
                // together.
                return std::tie(x.apellidos, x.nombres) < std::tie(y.apellidos, y.nombres);
            case Order::Apellidos:
                return std::tie(x.nombres, x.apellidos) < std::tie(y.nombres, y.apellidos);
            case Order::Identificacion:
                return x.numeroIde < y.numeroIde;
            case Order::None:
                break;
        }
        return a < b;
    };
    // Rows with equal keys keep the relative order they had in the view before, so the previous
    // ordering acts as the tie-breaker.
    std::stable_sort(m_view.begin(), m_view.end(), less);
    return {};
}

storage::Status EstablishmentLookup::orderBy(Order order) {
    std::optional<int> keep;
    // Remembers the row rather than its position, so the same establishment stays selected: if row
    // 7 moves from position 0 to position 3, m_current becomes 3.
    if (m_current) keep = m_view[static_cast<size_t>(*m_current)];
    STORAGE_TRY(sortView(order));
    m_order = order;
    m_current = keep ? positionOf(*keep) : std::nullopt;
    return {};
}

void EstablishmentLookup::searchChanged(std::string_view text) {
    // Typing does not move the selection in a filtered list; buscar() still does.
    if (m_filtered) return;
    std::optional<int> found;
    if (m_order == Order::Identificacion) {
        expr::Decimal n = leadingNumber(text);
        // Numbers are compared whole, not by prefix: typing "12" finds 12 but not 123.
        for (int p = 0; p < rowCount() && !found; ++p)
            if (row(p).numeroIde == n) found = p;
    } else {
        std::string t = text::trimmed(text);
        for (int p = 0; p < rowCount() && !found; ++p) {
            const auto& e = row(p);
            // With no order chosen, the search runs on the matricula. The first match in display
            // order wins, and no match clears the selection.
            const std::string* field = &e.matricula;
            if (m_order == Order::Nombre) field = &e.nombreEst;
            if (m_order == Order::Propietario) field = &e.apellidos;
            if (m_order == Order::Apellidos) field = &e.nombres;
            if (text::startsWith(*field, t)) found = p;
        }
    }
    m_current = found;
}

// Looks for an exact matricula, unlike the prefix search. The padding is trimmed off the stored
// value first, so "12" matches "12" followed by blanks but not "120". With no match nothing stays
// selected.
void EstablishmentLookup::buscar(std::string_view text) {
    std::string t = text::trimmed(text);
    m_current.reset();
    for (int p = 0; p < rowCount(); ++p)
        if (text::trimmedRight(row(p).matricula) == t) {
            m_current = p;
            return;
        }
}

// Scans the whole table again, so each filter replaces the previous one instead of narrowing it.
// Every word must occur in at least one of the four fields, not necessarily the same one:
// "ANA+SOL" keeps a row with ANA in nombres and SOL in nombre_est.
storage::Status EstablishmentLookup::filtrar(std::string_view text) {
    if (!m_table) return storage::Status::invalid("lookup not open");
    std::string t = text::upperTrimmed(text);
    std::vector<std::string> words = splitWords(t);
    // Only the rows that match are built; the others are tested on their
    // stored bytes when these are plain ASCII.
    EstablecimientoReader reader(*m_table);
    const int fields[4] = {m_table->fieldIndex("matricula"), m_table->fieldIndex("nombre_est"),
                           m_table->fieldIndex("nombres"), m_table->fieldIndex("apellidos")};
    std::vector<EstablecimientoListado> kept;
    // Owns the converted text that the views in texts point at, so it has to outlive the test of
    // the row.
    std::string decoded[4];
    auto c = m_table->scan(false);
    while (c.valid()) {
        std::string_view texts[4];
        for (int k = 0; k < 4; ++k) {
            if (fields[k] < 0) continue;
            std::string_view raw = c.raw(fields[k]);
            bool ascii = std::all_of(raw.begin(), raw.end(),
                                     [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
            if (ascii) {
                texts[k] = raw;
            } else {
                expr::Value v = c.get(fields[k]);
                decoded[k] = v.isText() ? v.text() : std::string();
                texts[k] = decoded[k];
            }
        }
        bool ok = std::all_of(words.begin(), words.end(), [&](const std::string& w) {
            return text::contains(texts[0], w) || text::contains(texts[1], w) ||
                   text::contains(texts[2], w) || text::contains(texts[3], w);
        });
        if (ok) kept.push_back(reader.listedFromCursor(c));
        STORAGE_TRY(c.next());
    }
    STORAGE_TRY(c.status());
    // The list is swapped only after a complete scan, so a failed one leaves the earlier rows and
    // view in place.
    m_rows = std::move(kept);
    m_view.resize(m_rows.size());
    for (size_t i = 0; i < m_rows.size(); ++i) m_view[i] = static_cast<int>(i);
    m_order = Order::None;
    // From here on sortView() compares in memory and searchChanged() does nothing, until open()
    // clears the flag.
    m_filtered = true;
    m_current = m_view.empty() ? std::nullopt : std::optional<int>(0);
    return {};
}

void EstablishmentLookup::aceptar() {
    if (!m_current || !m_table) return;
    // The carried fields are read now, from the row as the list read it.
    const EstablecimientoListado& shown = row(*m_current);
    Establecimiento e;
    if (auto rec = m_table->read(shown.recno))
        e = EstablecimientoReader(*m_table).fromRecord(rec.value(), shown.recno);
    // The values the user saw override those just read, in case the shared table has changed
    // since. If the read failed, the other fields keep their defaults and the receiver is still
    // called.
    e.recno = shown.recno;
    e.matricula = shown.matricula;
    e.nombreEst = shown.nombreEst;
    e.nombres = shown.nombres;
    e.apellidos = shown.apellidos;
    e.numeroIde = expr::Value(shown.numeroIde);
    if (EstablishmentReceiver* r = receiver()) r->receive(e);
}

void RangeBoxesReceiver::receive(const Establecimiento& e) {
    // A focus value of 1 fills the first box of the range and anything else fills the second.
    Slot& box = m_session.integer(m_foco) == 1 ? m_desde : m_hasta;
    box.setValue(expr::Value(text::trimmed(e.matricula)));
}

}  // namespace core::lookups
