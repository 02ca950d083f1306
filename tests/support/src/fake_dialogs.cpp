/*
 * Stands in for the program's dialogs: calls are logged instead of shown, and questions and file
 * pickers take their answers from two separate queues filled beforehand. Answers are used first
 * in, first out, one for each call. A call that finds its queue empty fails the test, and so does
 * an answer still queued when the object is destroyed.
 */
#include "test_support/fake_dialogs.h"

#include <gtest/gtest.h>

namespace test_support {

// An answer left over means the program never asked. The object must be destroyed inside the test
// for the failure to count against it.
FakeDialogs::~FakeDialogs() {
    for (const auto& a : m_asks)
        ADD_FAILURE() << "scripted answer never used: question \"" << a.text.value_or("<any>")
                      << "\"";
    for (const auto& f : m_files)
        ADD_FAILURE() << "scripted file picker answer never used: " << f.value_or("<cancel>");
}

void FakeDialogs::expectAsk(std::string text, bool answer) {
    m_asks.push_back({std::move(text), answer});
}

void FakeDialogs::expectAsk(bool answer) {
    // Without a text, the answer fits whichever question comes next.
    m_asks.push_back({std::nullopt, answer});
}

// An empty optional stands for the user cancelling the picker.
void FakeDialogs::expectFile(std::optional<std::string> answer) {
    m_files.push_back(std::move(answer));
}

void FakeDialogs::message(core::Icon icon, std::string_view text, std::string_view title) {
    m_log.push_back({Kind::Message, icon, std::string(text), std::string(title), false});
}

void FakeDialogs::timedMessage(core::Icon icon, std::string_view text, std::string_view title,
                               int seconds) {
    // Logged as an ordinary message, so messages() and messageTexts() include it; nothing waits
    // for the timeout, which is just noted in the entry.
    m_log.push_back({Kind::Message, icon, std::string(text), std::string(title), false});
    m_log.back().timeoutSeconds = seconds;
}

bool FakeDialogs::ask(std::string_view text, std::string_view title, core::Icon icon,
                      bool defaultNo) {
    Entry e{Kind::Question, icon, std::string(text), std::string(title), false, defaultNo};
    if (m_asks.empty()) {
        // After the failure the answer is no, so the program can carry on and the test can end
        // normally.
        ADD_FAILURE() << "unscripted question: \"" << text << "\" (title \"" << title << "\")";
        m_log.push_back(e);
        return false;
    }
    Ask a = m_asks.front();
    m_asks.pop_front();
    // A wrong text is reported, yet the scripted answer is still used up and returned, which keeps
    // later answers in step with their questions.
    if (a.text && *a.text != text)
        ADD_FAILURE() << "question \"" << text << "\" where \"" << *a.text << "\" was scripted";
    // Set before logging, because the log keeps a copy of the entry.
    e.answer = a.answer;
    m_log.push_back(e);
    return a.answer;
}

void FakeDialogs::notice(std::string_view text) {
    m_log.push_back({Kind::Notice, core::Icon::None, std::string(text), {}, false});
}

std::optional<std::string> FakeDialogs::openFile(std::string_view prompt, std::string_view folder,
                                                 std::string_view) {
    return pickFile(Kind::OpenFile, prompt, folder);
}

std::optional<std::string> FakeDialogs::saveFile(std::string_view prompt, std::string_view folder,
                                                 std::string_view) {
    return pickFile(Kind::SaveFile, prompt, folder);
}

std::optional<std::string> FakeDialogs::pickFile(Kind kind, std::string_view prompt,
                                                 std::string_view folder) {
    // The folder is kept in the entry's title field. Logging comes before the queue is checked, so
    // unscripted pickers appear in the log too.
    m_log.push_back({kind, core::Icon::None, std::string(prompt), std::string(folder), false});
    if (m_files.empty()) {
        ADD_FAILURE() << "unscripted file picker: \"" << prompt << "\"";
        return std::nullopt;
    }
    auto r = m_files.front();
    m_files.pop_front();
    return r;
}

std::vector<FakeDialogs::Entry> FakeDialogs::messages() const {
    std::vector<Entry> out;
    for (const auto& e : m_log)
        if (e.kind == Kind::Message) out.push_back(e);
    return out;
}

std::vector<std::string> FakeDialogs::messageTexts() const {
    std::vector<std::string> out;
    for (const auto& e : m_log)
        if (e.kind == Kind::Message) out.push_back(e.text);
    return out;
}

}  // namespace test_support
