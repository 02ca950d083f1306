/*
 * Keeps the captions, widths and lookup suffixes of the auxiliary fields in a small name=value
 * text file, and publishes them to the session under the same names. A field's suffix names a code
 * table "IC" + suffix, which is copied into one scratch table with a fixed name and two text
 * columns. The picker loads that scratch table and writes the chosen code into the box whose
 * number the session holds. The scratch table must therefore be filled, and the box number set,
 * before the picker is used.
 */
#include "registry/auxiliares.h"

#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/files.h"
#include "core/text.h"
#include "storage/table.h"

namespace fs = std::filesystem;

namespace registry {

std::string varAux(int n) {
    return "VARAUX" + std::to_string(n);
}
std::string varAuxT(int n) {
    return "VARAUX" + std::to_string(n) + "T";
}
// Numbering starts ten higher than the field number: field 1 uses VARAUXSQL11 and field 2 uses
// VARAUXSQL12. The text file and the session share these names, so a change here would orphan
// stored suffixes.
std::string varAuxSql(int n) {
    return "VARAUXSQL" + std::to_string(10 + n);
}
std::string auxBox(int n) {
    return "txtaux_" + std::to_string(n);
}
std::string auxField(int n) {
    return "aux_" + std::to_string(n);
}

namespace {

// Reads the leading integer, so "150.00" gives 150 and "-5" gives -5. Empty text, a text that
// starts with a letter, and a number too large for int give nullopt, which lets the caller keep
// its default.
std::optional<int> parseInt(std::string_view s) {
    s = core::text::trim(s);
    int v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p == s.data()) return std::nullopt;
    return v;  // a decimal part ("150.00") is ignored
}

}  // namespace

// Nullopt means that the file is absent or cannot be opened. A file that opens gives a full set,
// in which fields without a line keep their defaults and a repeated name takes its last value.
std::optional<CamposAux> readCamposAux(const fs::path& dataFolder) {
    auto file = core::findInFolder(dataFolder, kIcampaux);
    if (!file) return std::nullopt;
    std::ifstream in(*file, std::ios::binary);
    if (!in) return std::nullopt;
    CamposAux campos;
    std::string line;
    while (std::getline(in, line)) {
        // Binary mode leaves the carriage return of a CRLF line in place, where it would become
        // part of the caption or suffix.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string name =
            core::text::upper(core::text::trim(std::string_view(line).substr(0, eq)));
        // The name is trimmed and upper-cased before comparison, but the value stays as written:
        // spaces are kept, and so is any further "=" after the first.
        std::string_view value = std::string_view(line).substr(eq + 1);
        for (int n = 1; n <= kCamposAux; ++n) {
            CampoAux& c = campos[static_cast<size_t>(n - 1)];
            if (name == varAux(n)) {
                c.caption = std::string(value);
            } else if (name == varAuxT(n)) {
                if (auto w = parseInt(value)) c.width = *w;
            } else if (name == varAuxSql(n)) {
                c.suffix = std::string(value);
            }
        }
    }
    return campos;
}

// Writes the complete set to a .tmp file beside the target and renames it over the target at the
// end, so a failed write leaves the previous file as it was. An existing file keeps the path found
// for it.
storage::Status writeCamposAux(const fs::path& dataFolder, const CamposAux& campos) {
    fs::path target = core::findInFolder(dataFolder, kIcampaux).value_or(dataFolder / kIcampaux);
    fs::path tmp = target;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return storage::Status::ioError("cannot write " + tmp.string());
        for (int n = 1; n <= kCamposAux; ++n) {
            const CampoAux& c = campos[static_cast<size_t>(n - 1)];
            out << varAux(n) << '=' << c.caption << '\n';
            out << varAuxT(n) << '=' << c.width << '\n';
            out << varAuxSql(n) << '=' << c.suffix << '\n';
        }
        // Flushing first brings buffered write errors, such as a full disk, into the stream state
        // before it is tested. The enclosing block then closes the file before the rename.
        out.flush();
        if (!out) return storage::Status::ioError("cannot write " + tmp.string());
    }
    std::error_code ec;
    fs::rename(tmp, target, ec);
    if (ec) return storage::Status::ioError(ec.message());
    return {};
}

// Sets the three variables of each field even without a file, using defaults, so that values
// published earlier do not linger in the session.
void publishCamposAux(core::Session& session, const std::optional<CamposAux>& campos) {
    for (int n = 1; n <= kCamposAux; ++n) {
        const CampoAux c = campos ? (*campos)[static_cast<size_t>(n - 1)] : CampoAux{};
        session.set(varAux(n), c.caption);
        session.set(varAuxT(n), c.width);
        session.set(varAuxSql(n), c.suffix);
    }
}

bool sufijoValido(std::string_view suffix) {
    if (core::text::trim(suffix).empty()) return false;
    // The loop takes unsigned char because std::isalnum is undefined for negative values, which
    // bytes of accented letters can be where char is signed.
    for (unsigned char ch : suffix) {
        if (!(std::isalnum(ch) || ch == ' ' || ch == '_' || ch == '-')) return false;
    }
    return true;  // without "/" "\\" and "." no name can leave the folder
}

storage::Status llenarIcf4aux(const fs::path& dataFolder, std::string_view suffix) {
    if (!sufijoValido(suffix)) return storage::Status::invalid(std::string(suffix));
    const std::string name = "IC" + core::text::trimmed(suffix);
    auto source = storage::findFile(dataFolder, name);
    if (!source) return storage::Status::notFound(name);
    std::error_code ec;
    // The two canonical folders must match, so a table that the search found in another folder is
    // refused as a source.
    if (fs::weakly_canonical(source->parent_path(), ec) != fs::weakly_canonical(dataFolder, ec))
        return storage::Status::invalid(name);

    auto src = storage::Table::open(*source);
    if (!src) return src.status();
    const int iCod = (*src)->fieldIndex("codigo");
    const int iDes = (*src)->fieldIndex("descripcio");
    if (iCod < 0 || iDes < 0) return storage::Status::invalid(name + ": codigo, descripcio");
    auto width = [&](int i) {
        const auto& f = (*src)->fields()[static_cast<size_t>(i)];
        return f.type == 'C' ? f.width : 20;
    };
    storage::Layout layout{{"CODIGO", 'C', width(iCod), 0}, {"DESCRIPCIO", 'C', width(iDes), 0}};

    // The old scratch table is dropped only after the source has been opened and both its columns
    // found, so a missing or unsuitable source leaves the previous contents in place.
    if (auto old = storage::findFile(dataFolder, kIcf4aux)) STORAGE_TRY(storage::dropTable(*old));
    auto dst = storage::Table::create(dataFolder / (std::string(kIcf4aux) + ".DBF"), layout);
    if (!dst) return dst.status();

    // Both target columns are text: a numeric code is written as its decimal text, and a value
    // that is neither text nor number becomes empty.
    auto text = [](const expr::Value& v) {
        if (v.isText()) return v.text();
        if (v.isNumber()) return v.number().toString();
        return std::string();
    };
    storage::Cursor c = (*src)->scan();
    for (; c.valid(); (void)c.next()) {
        storage::Record r = (*dst)->blank();
        r[0] = text(c.get(iCod));
        r[1] = text(c.get(iDes));
        auto a = (*dst)->append(r);
        if (!a) return a.status();
    }
    // The loop ends alike at the end of the table and on a read error; this status tells them
    // apart.
    return c.status();
}

AuxPicker::AuxPicker(core::Session& session, core::lookups::Targets& targets, fs::path dataFolder)
    : m_session(session), m_targets(targets), m_folder(std::move(dataFolder)) {}

// The list is cleared first, so a scratch table that is absent or lacks a column leaves it empty
// instead of showing rows of an earlier lookup.
storage::Status AuxPicker::load() {
    m_rows.clear();
    auto path = storage::findFile(m_folder, kIcf4aux);
    if (!path) return storage::Status::notFound(std::string(kIcf4aux));
    auto t = storage::Table::open(*path);
    if (!t) return t.status();
    const int iCod = (*t)->fieldIndex("codigo");
    const int iDes = (*t)->fieldIndex("descripcio");
    if (iCod < 0 || iDes < 0) return storage::Status::invalid(std::string(kIcf4aux));
    auto c = (*t)->scan();
    for (; c.valid(); (void)c.next()) {
        expr::Value cod = c.get(iCod), des = c.get(iDes);
        m_rows.push_back(
            {cod.isText() ? cod.text() : std::string(), des.isText() ? des.text() : std::string()});
    }
    return c.status();
}

// The box number comes from the session, where Fichas::auxF4 puts it; anything outside 1 to
// kCamposAux is refused. With no row, or a row out of range, the code stays empty and the write
// clears the box. With number 3 and a row "05   ", the text "05" goes to txtaux_3, which the
// register has bound to aux_3.
bool AuxPicker::aceptar(std::optional<int> row) {
    const int n = m_session.integer(kCaualaux, 0);
    if (n < 1 || n > kCamposAux) return false;
    std::string code;
    if (row && *row >= 0 && *row < rowCount())
        code = core::text::trimmedRight(m_rows[static_cast<size_t>(*row)].codigo);
    return m_targets.write({std::string(core::lookups::screen::kFrmfichas), auxBox(n)},
                           expr::Value(code));
}

}  // namespace registry
