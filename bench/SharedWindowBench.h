// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace sharedbench
{

// The processes of the window's figures, run by the benchmark program itself:
//   --window FOLDER            the window as a joined seat, told on standard input what to do
//   --window-join FOLDER ROWS  a window that joins an operation of ROWS messages and says when
//                              it showed them, and how much memory it took
int runWindowProcess(int argc, char** argv);
//   --memory-shared FOLDER     a seat without a window joining the operation
//   --memory-single FOLDER ROWS  a single seat given the same commands
//   --leave-record FOLDER ROWS   the same, leaving its record as a run that died does
int runMemoryProcess(int argc, char** argv);

} // namespace sharedbench
