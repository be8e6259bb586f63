#pragma once
// Runs one long command of a window (a scan, a repair, an upgrade step) on a
// thread of its own, so that the window keeps painting and taking input
// while the server works. While the command runs, the process-wide message
// seam is one that shows every message on the thread that owns the runner
// and makes the command wait for the operator's answer; the window's own
// seam is put back once the thread has ended.
//
// The shared connections are used by the command's thread alone while it
// runs; the owner starts no second command meanwhile.

#include "appstate.h"

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QThread;

class BackgroundRunner : public QObject
{
    Q_OBJECT

public:
    explicit BackgroundRunner(AppState &app, QObject *parent = nullptr);
    // Asks a command that is still running to stop, answers its pending
    // message "否" and waits for it.
    ~BackgroundRunner() override;

    bool isRunning() const { return m_thread != nullptr; }

    // Starts command unless one is running (then returns false). An
    // exception that escapes command is reported by failed() with its
    // describe() text.
    bool start(std::function<void()> command);

    // Asks the command to stop at its next stopping point; the command reads
    // stopRequested() there.
    void requestStop() { m_stopRequested = true; }
    bool stopRequested() const { return m_stopRequested; }

    // How long the command has waited for the server on the statement it
    // runs now, in milliseconds; -1 when it waits on none.
    qint64 statementWaitMs() const;
    // Cancels the statement the command waits on and asks it to stop: the
    // statement fails with "已取消：…", and so does every later one of the
    // command. True when a statement was cancelled. The next command's
    // statements go to the server again, each connection on a new session.
    bool cancelStatement();
    // A cancelled statement has not returned yet.
    bool cancelPending() const;

signals:
    void failed(const QString &description);
    // Instead of failed() when the failure that escaped the command was a
    // cancelled statement.
    void cancelled(const QString &description);
    // After every command, once its thread has let go of the connections and
    // the window's message seam is back.
    void finished();

private:
    AppState &m_app;
    // The shared connections as the command started, for the window's
    // thread to look at and cancel; the command does not replace them.
    std::vector<std::shared_ptr<Connection>> m_connections;
    QThread *m_thread = nullptr;
    std::atomic_bool m_stopRequested = false;
    // Lives on the owner's thread; a message of the command is shown in its
    // context. Deleted first on destruction, so a waiting command is
    // answered "否".
    QObject *m_messageContext;
    std::shared_ptr<OperatorMessages> m_ownerMessages;
};
