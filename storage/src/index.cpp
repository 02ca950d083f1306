// Table's [index] methods: the tags of <TABLE>.CDX, held in the table's
// index slot and attached as its hooks.
#include "index_tags.h"
#include "table_impl.h"

namespace storage {

namespace {

// Needs a filled index slot, since it dereferences it unchecked; callers attach or test first. The
// cast relies on attach() being given only a TableIndex.
index::IndexFile* tagsOf(Table& t) {
    return &static_cast<index::TableIndex*>(t.impl().index.get())->file();
}

void attach(Table& t, std::unique_ptr<index::TableIndex> ix) {
    // Unhooked first, because filling the slot destroys any TableIndex the hooks still point to.
    t.setIndexHooks(nullptr);
    t.impl().index = std::move(ix);
    t.setIndexHooks(static_cast<index::TableIndex*>(t.impl().index.get()));
}

}  // namespace

Status Table::Impl::attachIndex() {
    // Each attempt starts clean, so an earlier fault does not outlive its cause.
    indexFault = {};
    if (index) return {};
    auto ix = index::TableIndex::open(*self, false);
    if (!ix) {
        // A table without an index file is normal and gives ok with the slot left empty; other
        // failures are kept in indexFault as well as returned.
        if (ix.status().code() != Code::NotFound) indexFault = ix.status();
        return indexFault;
    }
    attach(*self, std::move(*ix));
    return {};
}

Status Table::openIndex() {
    return m_impl->attachIndex();
}

std::vector<Table::TagDef> Table::tags() const {
    auto* ix = static_cast<index::TableIndex*>(m_impl->index.get());
    return ix ? ix->file().tags() : std::vector<TagDef>{};
}

Status Table::addTag(const TagDef& tag) {
    if (!m_impl->index) {
        // Passing true lets the first tag create the index file.
        auto ix = index::TableIndex::open(*this, true);
        if (!ix) return ix.status();
        attach(*this, std::move(*ix));
    }
    return tagsOf(*this)->addTag(*this, tag);
}

Status Table::reindex() {
    if (!m_impl->index) STORAGE_TRY(openIndex());
    // Still empty after a successful openIndex() means there is no index file, so there is nothing
    // to rebuild.
    if (!m_impl->index) return {};
    return tagsOf(*this)->reindex(*this);
}

Result<std::vector<uint32_t>> Table::seek(std::string_view tag, const expr::Value& key,
                                          bool prefix) {
    // An index fault is reported here, ahead of the plain "no index tag" answer below.
    STORAGE_TRY(m_impl->indexReady());
    if (!m_impl->index)
        return Status::notFound("no index tag " + std::string(tag) + " on " +
                                path().filename().string());
    return tagsOf(*this)->seek(tag, key, prefix);
}

Result<std::vector<uint32_t>> Table::ordered(std::string_view tag, bool forward,
                                             bool includeDeleted) {
    STORAGE_TRY(m_impl->indexReady());
    if (!m_impl->index)
        return Status::notFound("no index tag " + std::string(tag) + " on " +
                                path().filename().string());
    return tagsOf(*this)->ordered(tag, forward, includeDeleted);
}

}  // namespace storage
