/*
 * Turns parsed layouts into finished table files in one folder, then reads each table back against
 * its layout. For a layout with an output, earlier files of the same names go first, then the
 * table is created, filled, indexed and closed, its memo and index files get their exact names,
 * and the check runs last. The steps depend on that order: renaming needs a single match per name,
 * and the check needs the final files. The folder-wide function repeats this per layout and
 * afterwards copies the extra files over the result. A failure ends the run and leaves the files
 * written so far in place.
 */
#include "template_writer.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "storage/table.h"

namespace fs = std::filesystem;

namespace templates {

namespace {

// The size test comes first because this form of std::equal reads as many characters from b as a
// holds.
bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // toupper is undefined for negative values, which a plain char can give for bytes
               // above 127, hence the casts.
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// Every file of `folder` whose name is `name` in any case.
std::vector<fs::path> findAllNoCase(const fs::path& folder, std::string_view name) {
    // A folder that cannot be listed ends the loop and yields what was found so far, with no error
    // of its own; renameExactly then reports the wrong count.
    std::vector<fs::path> found;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        if (equalsNoCase(it->path().filename().string(), name)) found.push_back(it->path());
    return found;
}

// Finding nothing counts as success. The paths are collected before the first removal, so the
// folder does not change under a running iterator.
storage::Status removeNoCase(const fs::path& folder, std::string_view name) {
    for (const auto& p : findAllNoCase(folder, name)) {
        std::error_code ec;
        fs::remove(p, ec);
        if (ec)
            return storage::Status::ioError("cannot remove " + p.string() + ": " + ec.message());
    }
    return {};
}

// Gives the single file of `folder` named `from` in any case the exact name
// `to`. Renaming through a second name keeps it safe on a file system that
// ignores case.
storage::Status renameExactly(const fs::path& folder, std::string_view from,
                              const std::string& to) {
    auto found = findAllNoCase(folder, from);
    // Zero matches mean the expected file was not written; two, such as X.cdx beside X.CDX, would
    // leave the choice open.
    if (found.size() != 1)
        return storage::Status::notFound("expected one file " + std::string(from) + " in " +
                                         folder.string() + ", found " +
                                         std::to_string(found.size()));
    // Paths compare by exact characters here, so a name differing just in case still goes on to
    // the renames.
    if (found[0].filename() == to) return {};
    std::error_code ec;
    fs::path step = folder / (to + ".renaming");
    fs::rename(found[0], step, ec);
    // The second rename runs after a successful first one, so ec keeps the error of the step that
    // failed.
    if (!ec) fs::rename(step, folder / to, ec);
    if (ec)
        return storage::Status::ioError("cannot rename " + found[0].string() + " to " + to + ": " +
                                        ec.message());
    return {};
}

std::string memoExtension(storage::Flavor flavor) {
    return flavor == storage::Flavor::DBase3 ? ".DBT" : ".FPT";
}

storage::Status buildTags(storage::Table& table, const TableLayout& layout) {
    for (const auto& tag : layout.tags)
        if (auto st = table.addTag(tag); !st.isOk())
            return storage::Status::invalid(layout.name + ": tag " + tag.name + ": " +
                                            st.message());
    return {};
}

// Returns a view into the caller's text, which must outlive it. Blanks at the end go; tabs and
// leading blanks stay.
std::string_view rightTrimmed(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Text fields read back padded to their width; the rest must be equal.
bool sameValue(const expr::Value& stored, const expr::Value& wanted) {
    // Both sides are trimmed, so a layout value "AB " matches a stored "AB   ". A text against a
    // non-text value falls through to the plain comparison.
    if (stored.isText() && wanted.isText())
        return rightTrimmed(stored.text()) == rightTrimmed(wanted.text());
    return stored == wanted;
}

// Opens the written table again and compares it with its layout, so that a
// template that the program would read differently never reaches the root.
storage::Status verify(const fs::path& path, const TableLayout& layout) {
    auto opened = storage::Table::open(path, {storage::OpenMode::ReadOnly, 0});
    if (!opened)
        return storage::Status::corrupt(layout.name +
                                        ": cannot open again: " + opened.status().message());
    storage::Table& t = *opened.value();
    // Equal fields are a precondition of the loop below, which indexes each record by the layout's
    // field positions.
    if (t.fields() != layout.fields)
        return storage::Status::corrupt(layout.name +
                                        ": the written fields differ from the layout");
    auto count = t.count();
    if (!count) return count.status();
    // Equal counts keep rows[r - 1] in range below.
    if (count.value() != layout.rows.size())
        return storage::Status::corrupt(layout.name + ": " + std::to_string(count.value()) +
                                        " rows written, " + std::to_string(layout.rows.size()) +
                                        " in the layout");
    // Record numbers start at 1 and layout rows at 0, so record 1 is compared with rows[0]. A
    // layout without rows skips the loop.
    for (uint32_t r = 1; r <= count.value(); ++r) {
        auto rec = t.read(r);
        if (!rec) return rec.status();
        for (size_t i = 0; i < layout.fields.size(); ++i)
            if (!sameValue(rec.value()[i], layout.rows[r - 1][i]))
                return storage::Status::corrupt(layout.name + ": row " + std::to_string(r) +
                                                ", field " + layout.fields[i].name +
                                                " reads back differently");
    }
    return {};
}

}  // namespace

storage::Status writeTemplate(const TableLayout& layout, const fs::path& folder) {
    if (!layout.output) return {};
    const std::string& output = *layout.output;
    const std::string stem = fs::path(output).stem().string();
    // For an output ICMAE.ORG in a flavor other than DBase3 this is ICMAE.FPT, the name the engine
    // gives; memoName is the name the file ends up with.
    const std::string memoDefault = stem + memoExtension(layout.flavor);
    const std::string memoName = layout.memoName.empty() ? memoDefault : layout.memoName;

    // Both memo extensions go, so a changed flavor leaves no stale memo behind. memoName may
    // repeat one of them; the second pass then finds nothing.
    for (const std::string& name : {output, stem + ".FPT", stem + ".DBT", stem + ".CDX", memoName})
        STORAGE_TRY(removeNoCase(folder, name));

    const fs::path path = folder / output;
    {
        // The table handle lives until the end of this block, so it is released before the files
        // are renamed and opened again.
        auto created = storage::Table::create(path, layout.fields, layout.flavor);
        if (!created)
            return storage::Status::ioError(layout.name + ": " + created.status().message());
        storage::Table& table = *created.value();
        // Rows go in by layout order, because verify expects row n as record n.
        for (const auto& row : layout.rows) {
            auto appended = table.append(storage::Record(row));
            if (!appended)
                return storage::Status::invalid(layout.name + ": " + appended.status().message());
        }
        if (layout.indexName()) STORAGE_TRY(buildTags(table, layout));
    }

    if (layout.hasMemo()) {
        // The engine names the memo after the table file; the program root
        // keeps it under the name provisioning copies.
        STORAGE_TRY(renameExactly(folder, memoDefault, memoName));
    }
    // The wanted name is again the base name plus .CDX, so this can change nothing but the case of
    // the letters.
    if (auto index = layout.indexName()) STORAGE_TRY(renameExactly(folder, stem + ".CDX", *index));
    return verify(path, layout);
}

storage::Status writeTemplates(const fs::path& outFolder, const fs::path& layoutFolder,
                               const fs::path& filesFolder, std::vector<std::string>* written) {
    std::error_code ec;
    fs::create_directories(outFolder, ec);
    if (ec)
        return storage::Status::ioError("cannot create " + outFolder.string() + ": " +
                                        ec.message());
    auto layouts = readLayoutFolder(layoutFolder);
    if (!layouts) return layouts.status();
    // An empty layouts folder is an error, so a mistyped path cannot end as a successful run with
    // no templates.
    if (layouts.value().empty())
        return storage::Status::notFound("no layout file in " + layoutFolder.string());
    for (const auto& layout : layouts.value()) {
        STORAGE_TRY(writeTemplate(layout, outFolder));
        // Names are noted after their files were written and checked. The memo name repeats the
        // rule of writeTemplate and must change with it.
        if (written && layout.output) {
            written->push_back(*layout.output);
            if (layout.hasMemo())
                written->push_back(layout.memoName.empty()
                                       ? fs::path(*layout.output).stem().string() +
                                             memoExtension(layout.flavor)
                                       : layout.memoName);
            if (auto index = layout.indexName()) written->push_back(*index);
        }
    }
    if (filesFolder.empty()) return {};
    std::vector<fs::path> files;
    // Subfolders are neither copied nor entered.
    for (auto it = fs::directory_iterator(filesFolder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        if (it->is_regular_file()) files.push_back(it->path());
    if (ec)
        return storage::Status::ioError("cannot list " + filesFolder.string() + ": " +
                                        ec.message());
    // Directory order is unspecified; sorting makes the copy order and the reported list the same
    // on each run.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        const std::string name = f.filename().string();
        // copy_file without options fails on an existing target, so the old file must go first. A
        // copied file thereby replaces a template of the same name written above.
        STORAGE_TRY(removeNoCase(outFolder, name));
        fs::copy_file(f, outFolder / name, ec);
        if (ec) return storage::Status::ioError("cannot copy " + f.string() + ": " + ec.message());
        if (written) written->push_back(name);
    }
    return {};
}

}  // namespace templates
