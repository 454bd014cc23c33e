#pragma once

// QScintilla's headers use Qt's keyword macros, which this project turns off.
#define slots Q_SLOTS
#define signals Q_SIGNALS
#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>
#undef slots
#undef signals
