// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Whether the walk is to read with plain system calls alone, as where the
// kernel has no io_uring or openat2, or refuses them (a seccomp filter, the
// kernel.io_uring_disabled setting): a test seam, SetPlainSystemCalls in
// DirectorySearch.h, so that tests run that path too. Never fails.
bool PlainSystemCalls();
