// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Whether the walks of a measurement read ahead: always, or never.
enum class WalkReadAhead { kAlways, kNever };

// Makes every later walk of this process read ahead always, though its reads
// do not wait, or never, though they do. The walk has no switch that keeps
// its read-ahead off, but it reads on alone where it cannot start a thread;
// so kNever forbids this process to start threads, for good: call it in a
// process of its own, after its window is made and before its first walk.
// Returns false, with errno set, when threads cannot be forbidden.
bool SetWalkReadAhead(WalkReadAhead readAhead);
