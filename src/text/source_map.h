// The former name of text/utf16_cursor.h, which holds Utf16Cursor and
// kMaxTextBytes; include that header instead. Nothing else lives here.
#pragma once

#include "text/utf16_cursor.h"
