// "Grabar" between workstations and under faults: the overwrite question
// when another workstation changed the record since it was read (that
// workstation being a child process with its own open files), a record
// locked by another, and a write that fails part-way, which must leave ICMAE
// and ICMATDES as they were and keep the user's edits.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/files.h"
#include "registry/messages.h"
#include "registry_env.h"
#include "storage/folder.h"
#include "storage/transaction.h"

namespace registry_test {
namespace {

using registry::Fichas;

// Another workstation, in its own process: opens the register, edits the
// first record's name and saves it. Returns whether it stored the change.
bool otroPuestoCambiaNombre(const std::filesystem::path& data, const std::string& nombre) {
    pid_t pid = ::fork();
    if (pid == 0) {
        bool ok = false;
        {
            Puesto p(data);
            if (p.fichas->open()) {
                p.fichas->edit();
                p.fichas->setValue("nombre_est", nombre);
                ok = p.fichas->save();
            }
        }
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class ConflictTest : public RegisterTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ConflictTest, AnotherWorkstationsChangeIsAskedAbout) {
    const bool overwrite = GetParam();
    m_folder.append("ICMAE", establecimiento("A0001", "ORIGINAL"));
    auto p = puesto();
    Fichas& f = *p->fichas;
    f.edit();
    f.setValue("nombre_est", "MIO");
    f.setValue("comuna", "NORTE");
    ASSERT_TRUE(otroPuestoCambiaNombre(data(), "DEL OTRO"));

    p->dialogs.expectAsk(
        "Data has been changed by another user. Overwrite changes with your edits?", overwrite);
    EXPECT_EQ(f.save(), overwrite);
    ASSERT_FALSE(p->dialogs.log().empty());
    EXPECT_EQ(p->dialogs.log().back().icon, core::Icon::Exclamation);
    EXPECT_EQ(p->dialogs.log().back().title, "");  // the bar's own messages carry no title
    EXPECT_TRUE(p->dialogs.messages().empty());    // No drops the edits without a message
    EXPECT_EQ(f.mode(), Fichas::Mode::Browsing);

    auto rows = m_folder.rows("ICMAE");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(campo("ICMAE", rows[0], "nombre_est"), overwrite ? "MIO" : "DEL OTRO");
    EXPECT_EQ(campo("ICMAE", rows[0], "comuna"), overwrite ? "NORTE" : "");
    EXPECT_EQ(f.text("nombre_est"), overwrite ? "MIO" : "DEL OTRO");  // what is stored is shown
}
INSTANTIATE_TEST_SUITE_P(Answer, ConflictTest, ::testing::Values(true, false), [](const auto& i) {
    return i.param ? std::string("Yes") : std::string("No");
});

TEST_F(RegisterTest, UnchangedByOthersSavesWithoutAsking) {
    m_folder.append("ICMAE", establecimiento("A0001", "ORIGINAL"));
    auto a = puesto();
    auto b = puesto();
    a->fichas->edit();
    b->fichas->edit();  // b only looks, it stores nothing
    b->fichas->undo();
    a->fichas->setValue("nombre_est", "MIO");
    EXPECT_TRUE(a->fichas->save());
    EXPECT_TRUE(a->dialogs.log().empty());
}

TEST_F(RegisterTest, ARecordLockedByAnotherIsNotWrittenAndTheEditsStay) {
    m_folder.append("ICMAE", establecimiento("A0001", "ORIGINAL"));
    auto p = puesto();
    Fichas& f = *p->fichas;
    f.edit();
    f.setValue("nombre_est", "MIO");
    auto otro = storage::Table::open(*storage::findFile(data(), "ICMAE"));
    ASSERT_TRUE(otro.isOk());
    ASSERT_TRUE((*otro)->lockRecord(1).isOk());

    EXPECT_FALSE(f.save());
    auto m = p->dialogs.messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].text, "Failed to update table: Record in use by another user");
    EXPECT_EQ(m[0].title, "");
    EXPECT_EQ(f.mode(), Fichas::Mode::Editing);
    EXPECT_EQ(f.text("nombre_est"), "MIO");
    EXPECT_EQ(campo("ICMAE", m_folder.rows("ICMAE")[0], "nombre_est"), "ORIGINAL");

    ASSERT_TRUE((*otro)->unlockRecord(1).isOk());
    EXPECT_TRUE(f.save());
    EXPECT_EQ(campo("ICMAE", m_folder.rows("ICMAE")[0], "nombre_est"), "MIO");
}

TEST_F(RegisterTest, SavingOverARecordAnotherWorkstationDeletedStoresNothing) {
    m_folder.append("ICMAE", establecimiento("A0001", "ORIGINAL"));
    m_folder.append("ICMAE", establecimiento("A0002", "OTRO"));
    auto p = puesto();
    Fichas& f = *p->fichas;
    f.edit();
    f.setValue("nombre_est", "MIO");
    f.setDescuentos("D1");
    {
        auto otro = puesto();
        p->dialogs.clear();
        otro->dialogs.expectAsk(true);
        otro->fichas->remove();
    }
    EXPECT_FALSE(f.save());
    auto m = p->dialogs.messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].text, registry::msg::kRegistroEliminado);
    EXPECT_EQ(m[0].icon, core::Icon::Stop);
    EXPECT_EQ(m[0].title, "Rerirezar o Zedadeze");
    EXPECT_EQ(f.mode(), Fichas::Mode::Editing);
    EXPECT_EQ(f.text("nombre_est"), "MIO");
    EXPECT_EQ(codigos(), std::vector<std::string>{"A0002"});
    EXPECT_TRUE(m_folder.rows("ICMATDES").empty());
    auto df = storage::DataFolder::open(data());
    auto t = (*df)->openTable("ICMAE");
    auto row = (*t)->read(1);
    ASSERT_TRUE(row.isOk());
    EXPECT_TRUE(row->deleted);
    EXPECT_EQ(campo("ICMAE", *row, "nombre_est"), "ORIGINAL");
}

// Every write of the save fails in turn: ICMAE (with its index) and ICMATDES
// stay byte for byte as they were, the user's edits stay on screen, and once
// the fault is gone the same "Grabar" stores everything.
struct FaultCase {
    const char* name;
    bool adding;
};
class FaultTest : public RegisterTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, AFailedWriteLeavesBothTablesAsTheyWere) {
    m_folder.append("ICMAE", establecimiento("A0001", "UNO"));
    m_folder.append("ICMATDES", {{"matricula", "A0001"}, {"descuentos", "D1"}});
    const auto files = {data() / "ICMAE.DBF", data() / "ICMAE.CDX", data() / "ICMATDES.DBF"};
    std::vector<std::string> before;
    for (const auto& file : files) before.push_back(bytes(file));

    auto p = puesto();
    Fichas& f = *p->fichas;
    if (GetParam().adding) {
        f.add();
        for (const auto& [n, v] : establecimiento("B0002", "NUEVO")) f.setValue(n, v);
    } else {
        f.edit();
        f.setValue("nombre_est", "NUEVO");
    }
    f.setDescuentos("D2,D3");

    int attempts = 0;
    for (int nth = 1; nth < 100; ++nth) {
        storage::failNthWriteForTesting(nth);
        p->dialogs.clear();
        const bool saved = f.save();
        storage::failNthWriteForTesting(0);
        if (saved) break;
        ++attempts;
        SCOPED_TRACE("write " + std::to_string(nth));
        auto m = p->dialogs.messages();
        ASSERT_EQ(m.size(), 2u);
        EXPECT_EQ(m[0].text.rfind("Error Nº: ", 0), 0u) << m[0].text;
        EXPECT_EQ(m[0].title, "Error");
        EXPECT_EQ(m[1].text.rfind("Failed to update table: Error: ", 0), 0u) << m[1].text;
        EXPECT_EQ(m[1].title, "");
        EXPECT_TRUE(f.editMode());
        EXPECT_EQ(f.text("nombre_est"), "NUEVO");
        EXPECT_EQ(f.descuentos(), "D2,D3");
        size_t i = 0;
        for (const auto& file : files) EXPECT_EQ(bytes(file), before[i++]) << file;
    }
    EXPECT_GE(attempts, 2);  // at least the discount row and the record
    EXPECT_FALSE(f.editMode());
    const std::string code = GetParam().adding ? "B0002" : "A0001";
    bool found = false;
    for (const auto& r : m_folder.rows("ICMAE"))
        if (campo("ICMAE", r, "matricula") == code) {
            found = true;
            EXPECT_EQ(campo("ICMAE", r, "nombre_est"), "NUEVO");
        }
    EXPECT_TRUE(found);
    std::vector<std::string> des;
    for (const auto& r : m_folder.rows("ICMATDES"))
        des.push_back(campo("ICMATDES", r, "matricula") + ":" + campo("ICMATDES", r, "descuentos"));
    const std::vector<std::string> want = GetParam().adding
                                              ? std::vector<std::string>{"A0001:D1", "B0002:D2,D3"}
                                              : std::vector<std::string>{"A0001:D2,D3"};
    EXPECT_EQ(des, want);
}
INSTANTIATE_TEST_SUITE_P(Save, FaultTest,
                         ::testing::Values(FaultCase{"Edit", false}, FaultCase{"Add", true}),
                         [](const auto& i) { return std::string(i.param.name); });

// Two processes add the same code and press "Grabar" at the same moment:
// exactly one of them stores it.
// Two workstations opening the register on one folder at the same moment:
// exactly one gets it (one register per folder) and stores the code once;
// the other is told the register is in use elsewhere.
TEST_F(RegisterTest, TwoProcessesOpeningTheRegisterAtOnceOneGetsIt) {
    for (int round = 0; round < 5; ++round) {
        const std::string code = "R000" + std::to_string(round);
        int ready[2], go[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(go), 0);
        pid_t pid = ::fork();
        if (pid == 0) {
            bool ok = false;
            {
                Puesto p(data());
                const bool opened = p.fichas->open().isOk();
                char c = opened ? '1' : '0';
                char g = 0;
                if (::write(ready[1], &c, 1) == 1 && ::read(go[0], &g, 1) == 1 && opened) {
                    p.fichas->add();
                    for (const auto& [n, v] : establecimiento(code, "HIJO"))
                        p.fichas->setValue(n, v);
                    ok = p.fichas->save();
                }
            }
            ::_exit(ok ? 0 : 1);
        }
        Puesto p(data());
        const bool mine = p.fichas->open().isOk();
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        const bool theirs = c == '1';
        EXPECT_NE(mine, theirs) << code;
        bool saved = false;
        if (mine) {
            p.fichas->add();
            for (const auto& [n, v] : establecimiento(code, "PADRE")) p.fichas->setValue(n, v);
            saved = p.fichas->save();
        } else {
            EXPECT_EQ(ultimoMensaje(p.dialogs), registry::msg::kRegistroEnUso);
        }
        ASSERT_EQ(::write(go[1], "g", 1), 1);
        int status = 0;
        ::waitpid(pid, &status, 0);
        const bool theirsSaved = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
        EXPECT_NE(saved, theirsSaved) << code;
        int stored = 0;
        for (const auto& r : m_folder.rows("ICMAE"))
            stored += campo("ICMAE", r, "matricula") == code;
        EXPECT_EQ(stored, 1) << code;
    }
}

TEST_F(RegisterTest, AFailedDeletionKeepsTheRecord) {
    m_folder.append("ICMAE", establecimiento("A0001", "UNO"));
    const std::string before = bytes(data() / "ICMAE.DBF");
    auto p = puesto();
    p->dialogs.expectAsk(true);
    storage::failNthWriteForTesting(1);
    p->fichas->remove();
    storage::failNthWriteForTesting(0);
    EXPECT_EQ(bytes(data() / "ICMAE.DBF"), before);
    EXPECT_EQ(p->fichas->text("matricula"), "A0001");
    ASSERT_EQ(p->dialogs.messages().size(), 2u);
    EXPECT_EQ(p->dialogs.messages()[1].text.rfind("Failed to update table: ", 0), 0u);
}

}  // namespace
}  // namespace registry_test
