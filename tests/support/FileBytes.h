// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include <QByteArray>

// The bytes of the file at path (a host path). Empty when it cannot be read.
QByteArray ReadFile(const std::string& path);
