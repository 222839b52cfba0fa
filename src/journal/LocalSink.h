// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/Applier.h"

namespace journal
{

// The single seat: each command is applied to the operation at once.
class LocalSink final : public CommandSink
{
public:
    explicit LocalSink(Operation& operation) : m_applier(operation) {}

    Outcome submit(const Command& command) override
    {
        return m_applier.apply(QStringLiteral("hier:%1").arg(++m_given), command);
    }
    OrderRef orderAt(int row) override { return m_applier.orderAt(row); }
    QString logRowAt(int row) override { return m_applier.logRowAt(row); }

private:
    Applier m_applier;
    qint64 m_given = 0;
};

} // namespace journal
