/*
 * Drives ElevatedBrowseGateway with a dialog service that answers from a script and a session that
 * only pretends to start, so neither a user nor elevated rights are needed. Offer wires the fakes
 * to one gateway and turns its asynchronous offer into a plain call. The tests set the answer or
 * the start result on the fakes, run the offer, then read the counters to see which questions were
 * put and whether the session was started. Those counters add up over the life of one Offer, so
 * expected counts cover all runs made so far in a test.
 */
#include "Norvane.App/Services/ElevatedBrowseGateway.h"
#include "Norvane.App/Services/IDialogService.h"
#include "Norvane.Core/Elevation/IElevatedSession.h"
#include "Norvane.Core/Operations/ConflictDecision.h"

#include <gtest/gtest.h>

using namespace Norvane;

namespace {

// Answers every question with the scripted answer and counts the questions.
class ScriptedDialogService final : public IDialogService
{
public:
    // Serves both kinds of confirmation. It is read at the moment of the question, so a test may
    // change it between two runs.
    bool Answer = true;
    int Questions = 0;
    QString LastMessage;

    QFuture<std::optional<QString>> PromptAsync(const QString&, const QString&, const QString&) override
    {
        return QtFuture::makeReadyFuture<std::optional<QString>>(std::nullopt);
    }
    QFuture<std::optional<PasswordPromptResult>> PromptPasswordAsync(const QString&, const QString&, bool) override
    {
        return QtFuture::makeReadyFuture<std::optional<PasswordPromptResult>>(std::nullopt);
    }
    QFuture<bool> ConfirmAsync(const QString&, const QString& message) override
    {
        ++Questions;
        LastMessage = message;
        return QtFuture::makeReadyFuture(Answer);
    }
    QFuture<bool> ConfirmRiskyAsync(const QString&, const QString& message) override
    {
        ++RiskyQuestions;
        LastMessage = message;
        return QtFuture::makeReadyFuture(Answer);
    }
    // Kept apart from Questions so that a test can tell a risky confirmation from a plain one.
    int RiskyQuestions = 0;
    QFuture<void> ShowErrorAsync(const QString&, const QString&) override { return QtFuture::makeReadyFuture(); }
    QFuture<std::optional<ConflictDecision>> ResolveConflictAsync(const ConflictInfo&) override
    {
        return QtFuture::makeReadyFuture<std::optional<ConflictDecision>>(std::nullopt);
    }
};

class FakeSession final : public IElevatedSession
{
public:
    bool Connected = false;
    bool StartSucceeds = true;
    int Starts = 0;

    bool IsSupported() const override { return true; }
    bool IsConnected() const override { return Connected; }
    bool Start() override
    {
        ++Starts;
        // A successful start leaves the session connected, which is how a second offer finds it
        // already open. A failed one leaves IsConnected false.
        Connected = StartSucceeds;
        return Connected;
    }
    // Goes through Start, so Starts counts both ways of starting.
    QFuture<bool> StartAsync() override { return QtFuture::makeReadyFuture(Start()); }
    QList<ElevatedEntry> List(const QString&, CancellationToken) override { return {}; }
    std::optional<ElevatedEntry> Stat(const QString&, CancellationToken) override { return std::nullopt; }
    void Copy(const QString&, const QString&, bool, std::optional<quint32>, CancellationToken) override { }
    void Delete(const QString&, bool, CancellationToken) override { }
    void CreateDirectory(const QString&, CancellationToken) override { }
    void Rename(const QString&, const QString&, CancellationToken) override { }
    QString ResolveFolder(const QString& path, CancellationToken) override { return path; }
};

struct Offer
{
    std::shared_ptr<ScriptedDialogService> Dialogs = std::make_shared<ScriptedDialogService>();
    std::shared_ptr<FakeSession> Session = std::make_shared<FakeSession>();
    // Must stay below Dialogs and Session: members are initialised in declaration order, and the
    // gateway takes both.
    ElevatedBrowseGateway Gateway { Dialogs, Session, nullptr };

    std::optional<VfsPath> Run(const VfsPath& path)
    {
        // Both fakes return finished futures, so no answer is ever outstanding while this waits.
        auto future = Gateway.OfferAsync(path);
        future.waitForFinished();
        return future.result();
    }
};

} // namespace

TEST(ElevatedBrowseGatewayTests, YesStartsTheWorkerOnceAndAnswersTheAdminPath)
{
    Offer offer;
    const std::optional<VfsPath> first = offer.Run(VfsPath::FromLocal(QStringLiteral("/root/secret")));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Scheme(), QStringLiteral("admin"));
    EXPECT_EQ(first->Path(), QStringLiteral("/root/secret"));
    EXPECT_EQ(offer.Dialogs->LastMessage,
        QStringLiteral("Could not open /root/secret — access is denied.\n\nOpen it with administrator rights?"));
    // The session is still connected from the first offer, so this one yields a path while Starts
    // stays at 1.
    EXPECT_TRUE(offer.Run(VfsPath::FromLocal(QStringLiteral("/root"))));
    EXPECT_EQ(offer.Session->Starts, 1);
}

TEST(ElevatedBrowseGatewayTests, NoDeclinedPromptOrOtherSchemeGiveNone)
{
    Offer offer;
    // Neither scheme is local, so both offers end before a question is put. That is why Questions
    // is still 0 afterwards.
    EXPECT_FALSE(offer.Run(VfsPath(QStringLiteral("ftp"), QStringLiteral("/x"))));
    EXPECT_FALSE(offer.Run(VfsPath(QStringLiteral("admin"), QStringLiteral("/x"))));
    EXPECT_EQ(offer.Dialogs->Questions, 0);
    offer.Dialogs->Answer = false;
    EXPECT_FALSE(offer.Run(VfsPath::FromLocal(QStringLiteral("/root"))));
    EXPECT_EQ(offer.Session->Starts, 0);
    offer.Dialogs->Answer = true;
    // Here the user agrees but Start returns false: consent alone gives no path.
    offer.Session->StartSucceeds = false;
    EXPECT_FALSE(offer.Run(VfsPath::FromLocal(QStringLiteral("/root"))));
}

// Following another user's link trusts where he pointed it: a risky question, whose Yes is
// never the answer to Enter, naming the link, its owner and where it leads.
TEST(ElevatedBrowseGatewayTests, AnotherUsersLinkIsAskedAboutAsARiskyQuestion)
{
    Offer offer;
    for (const bool answer : { false, true }) {
        offer.Dialogs->Answer = answer;
        QFuture<bool> asked = offer.Gateway.ConfirmForeignLinkAsync(
            QStringLiteral("rootfs"), QStringLiteral("bob"), QStringLiteral("/"));
        asked.waitForFinished();
        EXPECT_EQ(asked.result(), answer);
    }
    EXPECT_EQ(offer.Dialogs->RiskyQuestions, 2);
    EXPECT_EQ(offer.Dialogs->Questions, 0);
    EXPECT_EQ(offer.Dialogs->LastMessage, QStringLiteral("'rootfs' is a link of user 'bob' to '/'. Open '/'?"));
    // Agreeing to follow the link does not start the session, even in the round answered Yes.
    EXPECT_EQ(offer.Session->Starts, 0);
}
