#pragma once

#include <string>

// The program's text type: a string of 8-bit characters with value
// semantics. Bytes are never decoded or re-encoded on their way from the
// settings file to the list and back; only the screen decodes them.
using String = std::string;
