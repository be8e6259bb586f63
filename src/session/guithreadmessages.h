#pragma once
// A message seam for work that runs on a thread of its own: every message is
// shown by the wrapped seam on the thread of the windows, and the worker
// waits for the operator's answer.

#include "session/operatormessages.h"

#include <QPointer>
#include <memory>

class QObject;

class GuiThreadMessages : public OperatorMessages
{
public:
    // context lives on the windows' thread. Once it is gone, a worker's
    // message is answered "否" without being shown.
    GuiThreadMessages(std::shared_ptr<OperatorMessages> inner, QObject *context);

    int ShowMsg(int kind, const QString &message) override;

    const std::shared_ptr<OperatorMessages> &inner() const { return m_inner; }

private:
    std::shared_ptr<OperatorMessages> m_inner;
    QPointer<QObject> m_context;
};
