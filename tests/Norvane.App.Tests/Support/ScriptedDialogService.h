#pragma once

// A dialog service that answers password prompts from a script and records every prompt
// and error it was shown. Callable from any thread, as the real one.
#include "Norvane.App/Services/IDialogService.h"
#include "Norvane.Core/Operations/ConflictDecision.h"

#include <QList>
#include <QStringList>

#include <deque>
#include <mutex>

namespace Norvane::Testing {

class ScriptedDialogService final : public IDialogService
{
public:
    struct Prompt
    {
        QString Title;
        QString Message;
        bool OfferSave = false;
    };
    struct Error
    {
        QString Title;
        QString Message;
    };

    // Answers for the coming password prompts, in order; none cancels. An empty script
    // cancels too.
    void ScriptPasswords(std::initializer_list<std::optional<PasswordPromptResult>> answers)
    {
        std::lock_guard lock(m_mutex);
        m_answers.assign(answers.begin(), answers.end());
    }
    // Answers for the coming yes/no questions, in order; an empty script says no.
    void ScriptConfirms(std::initializer_list<bool> answers)
    {
        std::lock_guard lock(m_mutex);
        m_confirms.assign(answers.begin(), answers.end());
    }
    // Every yes/no question asked, title and message.
    QList<Error> Questions() const
    {
        std::lock_guard lock(m_mutex);
        return m_questions;
    }
    QList<Prompt> Prompts() const
    {
        std::lock_guard lock(m_mutex);
        return m_prompts;
    }
    QList<Error> Errors() const
    {
        std::lock_guard lock(m_mutex);
        return m_errors;
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_prompts.clear();
        m_errors.clear();
        m_answers.clear();
        m_confirms.clear();
        m_questions.clear();
    }

    QFuture<std::optional<QString>> PromptAsync(const QString&, const QString&, const QString&) override
    {
        return QtFuture::makeReadyFuture<std::optional<QString>>(std::nullopt);
    }
    QFuture<std::optional<PasswordPromptResult>> PromptPasswordAsync(
        const QString& title, const QString& message, bool offerSave) override
    {
        std::optional<PasswordPromptResult> answer;
        {
            std::lock_guard lock(m_mutex);
            m_prompts.append({ title, message, offerSave });
            if (!m_answers.empty()) {
                answer = m_answers.front();
                m_answers.pop_front();
            }
        }
        return QtFuture::makeReadyFuture(answer);
    }
    QFuture<bool> ConfirmAsync(const QString& title, const QString& message) override
    {
        std::lock_guard lock(m_mutex);
        m_questions.append({ title, message });
        bool yes = false;
        if (!m_confirms.empty()) {
            yes = m_confirms.front();
            m_confirms.pop_front();
        }
        return QtFuture::makeReadyFuture(yes);
    }
    QFuture<void> ShowErrorAsync(const QString& title, const QString& message) override
    {
        std::lock_guard lock(m_mutex);
        m_errors.append({ title, message });
        return QtFuture::makeReadyFuture();
    }
    QFuture<std::optional<ConflictDecision>> ResolveConflictAsync(const ConflictInfo&) override
    {
        return QtFuture::makeReadyFuture<std::optional<ConflictDecision>>(std::nullopt);
    }

private:
    mutable std::mutex m_mutex;
    std::deque<std::optional<PasswordPromptResult>> m_answers;
    std::deque<bool> m_confirms;
    QList<Error> m_questions;
    QList<Prompt> m_prompts;
    QList<Error> m_errors;
};

} // namespace Norvane::Testing
