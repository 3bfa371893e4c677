// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

// The bytes by which the calling thread's stack may still grow before it
// reaches its limit. Deep trees are walked and shown by recursion, here and in
// the view; a control refuses to go deeper where that room would run out,
// instead of letting the process crash. SIZE_MAX when the stack's extent
// cannot be read. Never fails.
size_t StackRoomLeft();

// Raises the soft stack limit towards 64 MiB where the hard limit allows, so
// that trees deeper than the usual 8 MiB allow can be shown. Call at start-up,
// before StackRoomLeft. Never fails (the limit stays as it was).
void RaiseStackLimit();
