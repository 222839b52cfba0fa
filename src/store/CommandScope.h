// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/Recording.h"

namespace store
{

// One command's transaction for a block. It commits on the way out even after an exception:
// whatever the command did to the tables before failing stays done, so the record has to
// hold it too.
class CommandScope
{
public:
    explicit CommandScope(Recording& recording) : m_recording(recording)
    {
        m_recording.beginCommand();
    }
    ~CommandScope() { m_recording.commitCommand(); }
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

private:
    Recording& m_recording;
};

} // namespace store
