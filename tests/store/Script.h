// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/JournalTable.h"

#include <functional>
#include <QMap>
#include <vector>

namespace store::test
{

// The record a script drives: the four tables of the window and its header fields.
struct ScriptState {
    ScriptState();

    journal::JournalTable lv;
    journal::JournalTable alv;
    journal::JournalTable wache;
    journal::JournalTable einsatz;
    QMap<QString, QString> header;

    std::vector<std::pair<QString, journal::JournalTable*>> tables();
};

using HeaderSetter = std::function<void(const QString& name, const QString& text)>;

// Runs command k of the script for `seed`: what a handler of the window would do, with fixed
// stamps so that two runs of the same commands give the same record. Every command ends by
// setting the header field "done" to k + 1.
void runCommand(ScriptState& state, int seed, int k, const HeaderSetter& setHeader);

// Runs commands [from, to) keeping the header in `state` only.
void runCommands(ScriptState& state, int seed, int from, int to);

std::vector<journal::Row> rowsOf(const journal::JournalTable& table);

} // namespace store::test
