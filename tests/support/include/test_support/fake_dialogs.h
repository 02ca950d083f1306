#pragma once
// Dialogs for tests: answers scripted questions and file pickers in order,
// records every message, question and notice with its text, icon and title,
// fails the test on an unscripted question or picker, and checks at
// destruction that every scripted answer was used.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/ports/dialogs.h"

namespace test_support {

class FakeDialogs : public core::Dialogs {
public:
    enum class Kind { Message, Question, Notice, OpenFile, SaveFile };
    struct Entry {
        Kind kind = Kind::Message;
        core::Icon icon = core::Icon::None;
        std::string text;
        std::string title;
        bool answer = false;     // questions: the answer given
        bool defaultNo = false;  // questions: "No" is the default button
        int timeoutSeconds = 0;  // messages that close by themselves: after how long
    };

    FakeDialogs() = default;
    ~FakeDialogs() override;
    FakeDialogs(const FakeDialogs&) = delete;
    FakeDialogs& operator=(const FakeDialogs&) = delete;

    // The next question must have exactly this text (when given) and gets
    // this answer.
    void expectAsk(std::string text, bool answer);
    void expectAsk(bool answer);  // any text
    // The next file picker (open or save) returns this; nullopt = cancel.
    void expectFile(std::optional<std::string> answer);

    void message(core::Icon icon, std::string_view text, std::string_view title) override;
    void timedMessage(core::Icon icon, std::string_view text, std::string_view title,
                      int seconds) override;
    bool ask(std::string_view text, std::string_view title, core::Icon icon,
             bool defaultNo) override;
    void notice(std::string_view text) override;
    std::optional<std::string> openFile(std::string_view prompt, std::string_view folder,
                                        std::string_view filter) override;
    std::optional<std::string> saveFile(std::string_view prompt, std::string_view folder,
                                        std::string_view filter) override;

    // Everything shown, in order.
    const std::vector<Entry>& log() const { return m_log; }
    // Only the messages (Kind::Message), in order.
    std::vector<Entry> messages() const;
    std::vector<std::string> messageTexts() const;
    // Scripted answers not used yet.
    size_t pending() const { return m_asks.size() + m_files.size(); }
    void clear() { m_log.clear(); }

private:
    // Both file pickers: logs the picker and hands out the next scripted file.
    std::optional<std::string> pickFile(Kind kind, std::string_view prompt,
                                        std::string_view folder);

    struct Ask {
        std::optional<std::string> text;
        bool answer;
    };
    std::deque<Ask> m_asks;
    std::deque<std::optional<std::string>> m_files;
    std::vector<Entry> m_log;
};

}  // namespace test_support
