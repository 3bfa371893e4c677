// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The name of a save's temporary file while it has one, so that a SIGTERM,
// SIGINT or SIGHUP ending the program (a logout, Ctrl+C, a closed terminal)
// removes it before the program goes. One name at a time: saves do not overlap.

// Has the name in the folder open as folder removed if one of those signals
// arrives before Disarm(). A signal that was ignored stays ignored; one that had
// a handler still reaches it after the removal. name must stay valid until
// Disarm() and be shorter than 64 bytes. Never fails.
void ArmRemovalOnSignal(int folder, const char* name);

// Forgets the armed name. Never fails.
void DisarmRemovalOnSignal();
