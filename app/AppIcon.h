#pragma once

#include <QIcon>

// Viduviza's icon: a folder with a listing beside it, drawn at 16 x 16 (the
// window's caption) and 32 x 32 (the application), 16 colours. Never fails.
QIcon AppIcon();
